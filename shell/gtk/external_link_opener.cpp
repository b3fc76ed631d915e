/*
 * Turns a link request into a modal question and, on a yes, into an asynchronous hand-over to the
 * desktop. A request passes the gate, then its address waits in the opener while the dialog is up;
 * the response settles the gate, closes the dialog and only then launches. The launch depends on
 * nothing in the opener: its callbacks own a heap copy of the address, so they may finish after
 * the opener is gone.
 */
#include "shell/gtk/external_link_opener.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <gio/gio.h>

#include <memory>
#include <utility>

#include "glib/session_bus.hpp"
#include "shell/gtk/portal.hpp"
#include "shell/texts.hpp"

namespace shell {
namespace {

constexpr const char* k_open_uri_interface = "org.freedesktop.portal.OpenURI";

// The portal's name for the window that asks ("x11:<XID>"), or "" where there is none to give.
std::string portal_parent(GtkWindow* parent) {
#ifdef GDK_WINDOWING_X11
    // A widget has no GdkWindow until it is realized, so an unrealized parent also ends in the
    // empty name. The XID is written in hex without a prefix: 0x3a00007 gives "x11:3a00007".
    GdkWindow* gdk = parent ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
    if (gdk && GDK_IS_X11_WINDOW(gdk)) {
        g_autofree gchar* id =
            g_strdup_printf("x11:%lx", static_cast<unsigned long>(gdk_x11_window_get_xid(gdk)));
        return id;
    }
#endif
    return "";
}

// The display name of the scheme's default application, or "" when the desktop has none.
std::string application_for(const std::string& scheme) {
    g_autoptr(GAppInfo) app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!app) return "";
    const char* name = g_app_info_get_display_name(app);
    return name ? name : "";
}

void launch_default_for(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            // Takes back the copy allocated for this call, so it is freed on success and failure
            // alike.
            std::unique_ptr<std::string> uri(static_cast<std::string*>(data));
            g_autoptr(GError) error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error))
                g_warning("no application opened %s: %s", uri->c_str(), error->message);
        },
        new std::string(uri));
}

// Whether an OpenURI call failed because there is no portal (rather than the portal refusing).
bool no_portal(const GError* error) {
    // These errors mean that nothing handled the call. Others, such as a timeout or a denial, do
    // not count, since the portal may have acted already and a fallback could open the address a
    // second time.
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

}  // namespace

void open_with_desktop(const std::string& uri, GtkWindow* parent) {
    g_autoptr(GDBusConnection) bus = glib::session_bus_available()
                                         ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)
                                         : nullptr;
    if (!bus) {
        launch_default_for(uri);
        return;
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // The empty options dictionary is consumed by g_variant_new, and -1 selects GDBus's default
    // timeout.
    g_dbus_connection_call(
        bus, k_portal_name, k_portal_path, k_open_uri_interface, "OpenURI",
        g_variant_new("(ssa{sv})", portal_parent(parent).c_str(), uri.c_str(), &options),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> uri(static_cast<std::string*>(data));
            g_autoptr(GError) error = nullptr;
            g_autoptr(GVariant) reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            // The portal asks the person itself which application to use; only where no portal
            // is there does the desktop's default handler get the address.
            if (!reply && no_portal(error)) launch_default_for(*uri);
        },
        new std::string(uri));
}

ExternalLinkOpener::~ExternalLinkOpener() {
    close_dialog();
}

void ExternalLinkOpener::request(const std::string& uri) {
    auto scheme = uri_scheme(uri);
    // A missing scheme is tested first because a successful ask leaves the gate busy until an
    // answer. The scheme arrives in lower case, so "MAILTO:" and "mailto:" share one quiet span.
    if (!scheme || !m_gate.ask(*scheme, ExternalLinkGate::Clock::now())) return;
    m_uri = uri;

    const std::string application = application_for(*scheme);
    m_dialog = gtk_message_dialog_new(
        m_parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
        texts::external_link_question(application).c_str());
    // The address goes in as an argument to "%s", never as the format: a "%20" in it would
    // otherwise be read as a directive.
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(m_dialog), "%s",
        texts::external_link_details(link_for_display(uri)).c_str());
    gtk_window_set_title(GTK_WINDOW(m_dialog), texts::external_link_title(*scheme).c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(m_dialog), std::string(texts::k_external_link_cancel).c_str(),
                           GTK_RESPONSE_CANCEL, std::string(texts::k_external_link_open).c_str(),
                           GTK_RESPONSE_ACCEPT, nullptr);
    // No is the answer for Return, Escape and closing the question.
    gtk_dialog_set_default_response(GTK_DIALOG(m_dialog), GTK_RESPONSE_CANCEL);
    // The window going takes the question with it.
    g_object_add_weak_pointer(G_OBJECT(m_dialog), reinterpret_cast<gpointer*>(&m_dialog));
    m_response = glib::SignalConnection(
        m_dialog, g_signal_connect(m_dialog, "response", G_CALLBACK(on_response_cb), this));
    gtk_widget_show(m_dialog);
}

void ExternalLinkOpener::on_response_cb(GtkDialog*, int response, gpointer data) {
    static_cast<ExternalLinkOpener*>(data)->on_response(response);
}

void ExternalLinkOpener::on_response(int response) {
    // Closing the dialog arrives as another response code and so counts as a refusal. After a No
    // at 0 s, the same scheme is dropped at 29 s and asked about again from 30 s.
    const bool open = response == GTK_RESPONSE_ACCEPT;
    m_gate.answered(open ? ExternalLinkGate::Answer::Open : ExternalLinkGate::Answer::Refuse,
                    ExternalLinkGate::Clock::now());
    // The address is moved out first, leaving the member empty for the next question.
    std::string uri = std::exchange(m_uri, {});
    close_dialog();
    if (open) open_with_desktop(uri, m_parent);
}

// Also runs when no dialog is open. The weak pointer must be removed with the address it was
// registered under, that of the member, although the member is already null by then.
void ExternalLinkOpener::close_dialog() {
    m_response.disconnect();
    if (GtkWidget* dialog = std::exchange(m_dialog, nullptr)) {
        g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&m_dialog));
        gtk_widget_destroy(dialog);
    }
}

}  // namespace shell
