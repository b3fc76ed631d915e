#pragma once

// The desktop's light or dark preference and its contrast setting, followed live (backend only).
// Read from the XDG desktop portal's org.freedesktop.appearance settings over the session bus;
// with no portal, from GSettings (org.gnome.desktop.interface color-scheme); failing both, light.
//
// The first reading decides the first frame a person sees, so it starts when the appearance is
// made (as early in start-up as the shell can) and its answers are delivered on a main context
// of its own: `settle` waits on that context alone, for a short bound, right before the first
// window is shown. Reads still unanswered then go on, on the loop's context, and a late answer
// changes the theme live; meanwhile GSettings (or light) stands in.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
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

    // The longest a window waits for the first reading before it is shown.
    static constexpr std::chrono::milliseconds k_first_reading_wait{40};

    // Waits, at most `bound`, for the first reading to be answered (a portal that answers, or
    // one that says it is not there); then hands what is still unanswered to the loop's context.
    // Runs no other source of the program meanwhile. Returns at once after the first time.
    void settle(std::chrono::milliseconds bound);

private:
    struct PortalRead;
    enum class Read { First, Later };

    static void on_bus_cb(GObject* source, GAsyncResult* result, gpointer data);
    static void on_read_one_cb(GObject* source, GAsyncResult* result, gpointer data);
    static void on_setting_changed_cb(GDBusConnection* bus, const gchar* sender, const gchar* path,
                                      const gchar* interface, const gchar* signal,
                                      GVariant* parameters, gpointer data);
    static void on_gsettings_changed_cb(GSettings* settings, const gchar* key, gpointer data);

    void on_bus(GDBusConnection* bus);
    void read_portal(const std::string& key, Read read);
    void call_portal(GDBusConnection* bus, const char* method, PortalRead* read);
    void apply(std::string_view key, GVariant* value);
    void use_gsettings();
    void read_gsettings();
    void update(SystemAppearance next);

    std::function<void()> m_changed;
    SystemAppearance m_current;
    glib::GObjectPtr<GCancellable> m_cancellable;
    // The first reading: its context, what ends it, and how many of its reads are unanswered.
    std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> m_first_context{
        g_main_context_new(), &g_main_context_unref};
    glib::GObjectPtr<GCancellable> m_first_cancellable;
    int m_first_pending = 0;
    bool m_settled = false;
    glib::GObjectPtr<GDBusConnection> m_bus;
    guint m_subscription = 0;  // the portal's SettingChanged signal, while subscribed
    bool m_portal_answered = false;
    glib::GObjectPtr<GSettings> m_gsettings;
    glib::GObjectPtr<GSettings> m_a11y;
    glib::SignalConnection m_gsettings_watch;
    glib::SignalConnection m_a11y_watch;
};

}  // namespace shell
