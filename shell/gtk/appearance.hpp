#pragma once

// The desktop's light or dark preference and its contrast setting, followed live (backend only).
// Read from the XDG desktop portal's org.freedesktop.appearance settings over the session bus;
// with no portal, from GSettings (org.gnome.desktop.interface color-scheme); failing both, light.

#include <gio/gio.h>

#include <functional>
#include <string_view>

#include "glib/gobject_ptr.hpp"
#include "glib/signal_connection.hpp"
#include "shell/theme.hpp"

namespace shell {

class Appearance {
public:
    // `changed` runs on the loop's thread whenever the reported appearance changes. The
    // appearance starts light and is read without waiting; it must not move once made.
    explicit Appearance(std::function<void()> changed);
    ~Appearance();
    Appearance(const Appearance&) = delete;
    Appearance& operator=(const Appearance&) = delete;

    SystemAppearance current() const { return m_current; }

private:
    struct PortalRead;

    static void on_bus_cb(GObject* source, GAsyncResult* result, gpointer data);
    static void on_read_one_cb(GObject* source, GAsyncResult* result, gpointer data);
    static void on_setting_changed_cb(GDBusConnection* bus, const gchar* sender, const gchar* path,
                                      const gchar* interface, const gchar* signal,
                                      GVariant* parameters, gpointer data);
    static void on_gsettings_changed_cb(GSettings* settings, const gchar* key, gpointer data);

    void on_bus(GDBusConnection* bus);
    void read_portal(const char* key);
    void apply(std::string_view key, GVariant* value);
    void use_gsettings();
    void read_gsettings();
    void update(SystemAppearance next);

    std::function<void()> m_changed;
    SystemAppearance m_current;
    glib::GObjectPtr<GCancellable> m_cancellable;
    glib::GObjectPtr<GDBusConnection> m_bus;
    guint m_subscription = 0;  // the portal's SettingChanged signal, while subscribed
    bool m_portal_answered = false;
    glib::GObjectPtr<GSettings> m_gsettings;
    glib::GObjectPtr<GSettings> m_a11y;
    glib::SignalConnection m_gsettings_watch;
    glib::SignalConnection m_a11y_watch;
};

}  // namespace shell
