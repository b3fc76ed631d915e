/*
 * Builds the find bar's widgets and ties them to the find controller of one web view. Signals from
 * the entry and the close button lead to search(), next() or close(), which give orders to the
 * controller; its answers come back later as signals that write the status label. m_searched holds
 * the text last given to the controller, and next() compares the entry with it to choose between a
 * new search and a step. m_bar turns null when the window destroys the widget, so open(), close()
 * and the destructor test it first.
 */
#include "shell/gtk/find_bar.hpp"

#include <utility>

#include "shell/texts.hpp"

namespace shell {
namespace {

constexpr guint k_find_options =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// Matches counted for the status text; more are still found.
constexpr guint k_max_counted_matches = 1000;

}  // namespace

FindBar::FindBar(WebKitWebView* view)
    : m_view(view), m_controller(webkit_web_view_get_find_controller(view)) {
    m_entry = gtk_search_entry_new();
    // The temporary string lives until the call returns, which is enough because GTK copies the
    // text.
    gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry),
                                   std::string(texts::k_find_placeholder).c_str());
    gtk_entry_set_width_chars(GTK_ENTRY(m_entry), 24);
    m_status = gtk_label_new(nullptr);
    // A minimum width of 90 keeps the bar from changing size as short status texts come and go; -1
    // leaves the height to the label.
    gtk_widget_set_size_request(m_status, 90, -1);
    GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_MENU);
    gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_add(GTK_CONTAINER(row), m_entry);
    gtk_container_add(GTK_CONTAINER(row), m_status);
    gtk_container_add(GTK_CONTAINER(row), close);
    m_bar = gtk_frame_new(nullptr);
    gtk_style_context_add_class(gtk_widget_get_style_context(m_bar), "app-notification");
    gtk_container_add(GTK_CONTAINER(m_bar), row);
    gtk_widget_set_halign(m_bar, GTK_ALIGN_END);
    gtk_widget_set_valign(m_bar, GTK_ALIGN_START);
    // A show_all on the window skips the bar, so it stays hidden until open(). The same flag would
    // stop a show_all on the bar itself, so the row inside is shown on its own below.
    gtk_widget_set_no_show_all(m_bar, TRUE);
    // The window going takes the bar with it.
    g_object_add_weak_pointer(G_OBJECT(m_bar), reinterpret_cast<gpointer*>(&m_bar));
    gtk_widget_show_all(row);

    // The handlers receive this as a bare pointer, so the connections are kept in m_handlers and
    // must end before the object does.
    auto connect = [this](gpointer instance, const char* signal, GCallback callback) {
        m_handlers.emplace_back(instance, g_signal_connect(instance, signal, callback, this));
    };
    connect(m_entry, "search-changed", G_CALLBACK(on_search_changed_cb));
    connect(m_entry, "activate", G_CALLBACK(on_activate_cb));
    connect(m_entry, "next-match", G_CALLBACK(on_next_cb));
    connect(m_entry, "previous-match", G_CALLBACK(on_previous_cb));
    connect(m_entry, "stop-search", G_CALLBACK(on_stop_cb));
    connect(m_entry, "key-press-event", G_CALLBACK(on_entry_key_cb));
    connect(close, "clicked", G_CALLBACK(on_close_clicked_cb));
    connect(m_controller, "found-text", G_CALLBACK(on_found_cb));
    connect(m_controller, "failed-to-find-text", G_CALLBACK(on_not_found_cb));
}

FindBar::~FindBar() {
    // The handlers go first, so destroying the widgets cannot call back into an object that is
    // going away.
    m_handlers.clear();
    if (GtkWidget* bar = std::exchange(m_bar, nullptr)) {
        // Without this, GObject would later write null through the address of a member that no
        // longer exists.
        g_object_remove_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&m_bar));
        gtk_widget_destroy(bar);
    }
}

void FindBar::open() {
    if (!m_bar) return;
    gtk_widget_show(m_bar);
    gtk_widget_grab_focus(m_entry);
    // The old text is kept but selected, so typing replaces it and Return searches for it again.
    gtk_editable_select_region(GTK_EDITABLE(m_entry), 0, -1);
}

void FindBar::close() {
    // A bar that is already hidden must not pull the focus to the page.
    if (!m_bar || !gtk_widget_get_visible(m_bar)) return;
    webkit_find_controller_search_finish(m_controller);
    // The entry keeps its text, so forgetting it here makes Return after a reopen differ from
    // m_searched and start a new search, not step through a finished one.
    m_searched.clear();
    gtk_label_set_text(GTK_LABEL(m_status), "");
    gtk_widget_hide(m_bar);
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

void FindBar::search() {
    const char* text = gtk_entry_get_text(GTK_ENTRY(m_entry));
    m_searched = text ? text : "";
    // An emptied entry ends the search, which also takes the highlights off the page.
    if (m_searched.empty()) {
        webkit_find_controller_search_finish(m_controller);
        gtk_label_set_text(GTK_LABEL(m_status), "");
        return;
    }
    // The result is not known on return: on_found_cb or on_not_found_cb sets the label later, and
    // until then the old status stays.
    webkit_find_controller_search(m_controller, m_searched.c_str(), k_find_options,
                                  k_max_counted_matches);
}

void FindBar::next(bool backwards) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(m_entry));
    // The entry waits a moment before it reports a change: a search typed and entered at once
    // starts here.
    if (!text || m_searched != text) {
        // With "cat" searched and "cats" just typed, Return lands here in either direction, as
        // there are no matches for "cats" to step through yet.
        search();
        return;
    }
    if (backwards)
        webkit_find_controller_search_previous(m_controller);
    else
        webkit_find_controller_search_next(m_controller);
}

void FindBar::on_search_changed_cb(GtkSearchEntry*, gpointer data) {
    static_cast<FindBar*>(data)->search();
}

void FindBar::on_activate_cb(GtkEntry*, gpointer data) {
    static_cast<FindBar*>(data)->next(false);
}

void FindBar::on_next_cb(GtkSearchEntry*, gpointer data) {
    static_cast<FindBar*>(data)->next(false);
}

void FindBar::on_previous_cb(GtkSearchEntry*, gpointer data) {
    static_cast<FindBar*>(data)->next(true);
}

void FindBar::on_stop_cb(GtkSearchEntry*, gpointer data) {
    static_cast<FindBar*>(data)->close();
}

void FindBar::on_close_clicked_cb(GtkButton*, gpointer data) {
    static_cast<FindBar*>(data)->close();
}

gboolean FindBar::on_entry_key_cb(GtkWidget*, GdkEventKey* event, gpointer data) {
    const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
    if (enter && (event->state & GDK_SHIFT_MASK)) {
        static_cast<FindBar*>(data)->next(true);
        // TRUE ends the key's handling here, so the entry cannot also treat it as a plain Return
        // and step forward.
        return TRUE;
    }
    return FALSE;
}

void FindBar::on_found_cb(WebKitFindController*, guint count, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    gtk_label_set_text(GTK_LABEL(self->m_status), texts::find_matches(count).c_str());
}

void FindBar::on_not_found_cb(WebKitFindController*, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    gtk_label_set_text(GTK_LABEL(self->m_status), std::string(texts::k_find_not_found).c_str());
}

}  // namespace shell
