#include "shell/gtk/appearance.hpp"

#include <gio/gio.h>

#include <string>
#include <string_view>

#include "glib/gobject_ptr.hpp"
#include "glib/session_bus.hpp"

namespace shell {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";

// Unwraps the value of a ReadOne reply "(v)" or of the older Read reply "(v)" holding a "v".
GVariant* unwrap(GVariant* value) {
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    return inner;
}

std::optional<guint32> as_uint(GVariant* value) {
    GVariant* inner = unwrap(value);
    std::optional<guint32> out;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
        out = g_variant_get_uint32(inner);
    else if (g_variant_is_of_type(inner, G_VARIANT_TYPE_INT32))
        out = static_cast<guint32>(g_variant_get_int32(inner));
    g_variant_unref(inner);
    return out;
}

class DesktopAppearance;

// One pending read of an appearance key.
struct PortalRead {
    DesktopAppearance* self;
    std::string key;
};

class DesktopAppearance final : public Appearance {
public:
    explicit DesktopAppearance(std::function<void()> changed) : m_changed(std::move(changed)) {
        m_cancellable = glib::GObjectPtr<GCancellable>::adopt(g_cancellable_new());
        if (glib::session_bus_available())
            g_bus_get(G_BUS_TYPE_SESSION, m_cancellable.get(), &DesktopAppearance::on_bus, this);
        else
            use_gsettings();
    }

    ~DesktopAppearance() override {
        g_cancellable_cancel(m_cancellable.get());
        if (m_bus && m_subscription)
            g_dbus_connection_signal_unsubscribe(m_bus.get(), m_subscription);
        if (m_gsettings) g_signal_handlers_disconnect_by_data(m_gsettings.get(), this);
        if (m_a11y) g_signal_handlers_disconnect_by_data(m_a11y.get(), this);
    }

    SystemAppearance current() const override { return m_current; }

private:
    void update(SystemAppearance next) {
        if (next == m_current) return;
        m_current = next;
        if (m_changed) m_changed();
    }

    static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        if (!bus) {
            bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_error_free(error);
            if (!cancelled) static_cast<DesktopAppearance*>(data)->use_gsettings();
            return;
        }
        auto* self = static_cast<DesktopAppearance*>(data);
        self->m_bus = glib::GObjectPtr<GDBusConnection>::adopt(bus);
        self->m_subscription = g_dbus_connection_signal_subscribe(
            bus, portal_name, settings_interface, "SettingChanged", portal_path,
            appearance_namespace, G_DBUS_SIGNAL_FLAGS_NONE, &DesktopAppearance::on_setting_changed,
            self, nullptr);
        self->read_portal("color-scheme");
        self->read_portal("contrast");
    }

    void read_portal(const char* key) {
        g_dbus_connection_call(m_bus.get(), portal_name, portal_path, settings_interface, "ReadOne",
                               g_variant_new("(ss)", appearance_namespace, key),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000,
                               m_cancellable.get(), &DesktopAppearance::on_read_one,
                               new PortalRead{this, key});
    }

    static void on_read_one(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PortalRead> read(static_cast<PortalRead*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
            bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            bool unknown_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
            g_error_free(error);
            if (cancelled) return;
            if (unknown_method) {
                // An older portal: Read answers the same question.
                g_dbus_connection_call(
                    G_DBUS_CONNECTION(source), portal_name, portal_path, settings_interface, "Read",
                    g_variant_new("(ss)", appearance_namespace, read->key.c_str()),
                    G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000,
                    read->self->m_cancellable.get(), &DesktopAppearance::on_read_one,
                    read.release());
                return;
            }
            // No portal answers: GSettings, then light.
            if (read->key == "color-scheme") read->self->use_gsettings();
            return;
        }
        GVariant* value = g_variant_get_child_value(reply, 0);
        read->self->apply(read->key, value);
        g_variant_unref(value);
        g_variant_unref(reply);
    }

    static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant* parameters, gpointer data) {
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
        if (ns && std::string_view(ns) == appearance_namespace)
            static_cast<DesktopAppearance*>(data)->apply(key, value);
        if (value) g_variant_unref(value);
    }

    void apply(std::string_view key, GVariant* value) {
        auto number = as_uint(value);
        if (!number) return;
        SystemAppearance next = m_current;
        if (key == "color-scheme")
            next.prefers_dark = *number == 1;  // 0 no preference, 1 prefer dark, 2 prefer light
        else if (key == "contrast")
            next.high_contrast = *number == 1;
        else
            return;
        m_portal_answered = true;
        update(next);
    }

    void use_gsettings() {
        if (m_portal_answered || m_gsettings) return;
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source) return;
        if (GSettingsSchema* schema =
                g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)) {
            if (g_settings_schema_has_key(schema, "color-scheme")) {
                m_gsettings = glib::GObjectPtr<GSettings>::adopt(
                    g_settings_new("org.gnome.desktop.interface"));
                g_signal_connect(m_gsettings.get(), "changed::color-scheme",
                                 G_CALLBACK(on_gsettings_changed), this);
            }
            g_settings_schema_unref(schema);
        }
        if (GSettingsSchema* schema =
                g_settings_schema_source_lookup(source, "org.gnome.desktop.a11y.interface", TRUE)) {
            if (g_settings_schema_has_key(schema, "high-contrast")) {
                m_a11y = glib::GObjectPtr<GSettings>::adopt(
                    g_settings_new("org.gnome.desktop.a11y.interface"));
                g_signal_connect(m_a11y.get(), "changed::high-contrast",
                                 G_CALLBACK(on_gsettings_changed), this);
            }
            g_settings_schema_unref(schema);
        }
        read_gsettings();
    }

    static void on_gsettings_changed(GSettings*, const gchar*, gpointer data) {
        static_cast<DesktopAppearance*>(data)->read_gsettings();
    }

    void read_gsettings() {
        SystemAppearance next = m_current;
        if (m_gsettings) {
            gchar* scheme = g_settings_get_string(m_gsettings.get(), "color-scheme");
            next.prefers_dark = scheme && std::string_view(scheme) == "prefer-dark";
            g_free(scheme);
        }
        if (m_a11y) next.high_contrast = g_settings_get_boolean(m_a11y.get(), "high-contrast");
        update(next);
    }

    std::function<void()> m_changed;
    SystemAppearance m_current;
    glib::GObjectPtr<GCancellable> m_cancellable;
    glib::GObjectPtr<GDBusConnection> m_bus;
    guint m_subscription = 0;
    bool m_portal_answered = false;
    glib::GObjectPtr<GSettings> m_gsettings;
    glib::GObjectPtr<GSettings> m_a11y;
};

}  // namespace

std::unique_ptr<Appearance> Appearance::create(std::function<void()> changed) {
    return std::make_unique<DesktopAppearance>(std::move(changed));
}

}  // namespace shell
