#include "shell/gtk/appearance.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "glib/session_bus.hpp"
#include "shell/gtk/portal.hpp"

namespace shell {
namespace {

constexpr const char* k_settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* k_appearance_namespace = "org.freedesktop.appearance";
constexpr int k_portal_call_timeout_ms = 2000;

constexpr const char* k_interface_schema = "org.gnome.desktop.interface";
constexpr const char* k_a11y_schema = "org.gnome.desktop.a11y.interface";

// Unwraps the value of a ReadOne reply "(v)" or of the older Read reply "(v)" holding a "v".
GVariant* unwrap(GVariant* value) {
    g_autoptr(GVariant) inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        g_autoptr(GVariant) outer = g_steal_pointer(&inner);
        inner = g_variant_get_variant(outer);
    }
    return g_steal_pointer(&inner);
}

std::optional<guint32> as_uint(GVariant* value) {
    g_autoptr(GVariant) inner = unwrap(value);
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(inner);
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_INT32))
        return static_cast<guint32>(g_variant_get_int32(inner));
    return std::nullopt;
}

// Whether the default schema source has this schema with this key.
bool schema_has_key(GSettingsSchemaSource* source, const char* schema_id, const char* key) {
    g_autoptr(GSettingsSchema) schema = g_settings_schema_source_lookup(source, schema_id, TRUE);
    return schema && g_settings_schema_has_key(schema, key);
}

// Runs `context` alone until `done` holds or `deadline` passes.
template <typename Done>
void iterate_until(GMainContext* context, Done done,
                   std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        // A timer on the same context wakes the wait at the deadline.
        GSource* timer = g_timeout_source_new(static_cast<guint>(left.count()));
        g_source_set_callback(
            timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timer, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
}

// How long cancelled reads may take to report back (they do so at once).
constexpr std::chrono::milliseconds k_cancel_wait{500};

}  // namespace

// One pending read of an appearance key.
struct Appearance::PortalRead {
    Appearance* self;
    std::string key;
    Read read;
};

Appearance::Appearance(std::function<void()> changed) : m_changed(std::move(changed)) {
    m_cancellable = glib::GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    m_first_cancellable = glib::GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    if (!glib::session_bus_available()) {
        use_gsettings();
        return;
    }
    // The session bus is the program's own (the single-instance check uses it too); connecting
    // to it does not wait for the portal.
    g_autoptr(GError) error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, m_cancellable.get(), &error);
    if (!bus) {
        use_gsettings();
        return;
    }
    on_bus(bus);
}

Appearance::~Appearance() {
    // The pending calls end as cancelled and touch nothing of this object; those of the first
    // reading report on its own context, which is run here until they have.
    g_cancellable_cancel(m_cancellable.get());
    g_cancellable_cancel(m_first_cancellable.get());
    iterate_until(
        m_first_context.get(), [this] { return m_first_pending == 0; },
        std::chrono::steady_clock::now() + k_cancel_wait);
    if (m_bus && m_subscription) g_dbus_connection_signal_unsubscribe(m_bus.get(), m_subscription);
}

void Appearance::settle(std::chrono::milliseconds bound) {
    if (m_settled) return;
    m_settled = true;
    iterate_until(
        m_first_context.get(), [this] { return m_first_pending == 0; },
        std::chrono::steady_clock::now() + bound);
    if (m_first_pending == 0) return;
    // The portal is slow or hung: its reads go on where the loop runs them, and what the
    // desktop says otherwise decides the first frame.
    g_cancellable_cancel(m_first_cancellable.get());
    iterate_until(
        m_first_context.get(), [this] { return m_first_pending == 0; },
        std::chrono::steady_clock::now() + k_cancel_wait);
    use_gsettings();
}

void Appearance::update(SystemAppearance next) {
    if (next == m_current) return;
    m_current = next;
    if (m_changed) m_changed();
}

void Appearance::on_bus_cb(GObject*, GAsyncResult* result, gpointer data) {
    g_autoptr(GError) error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            static_cast<Appearance*>(data)->use_gsettings();
        return;
    }
    static_cast<Appearance*>(data)->on_bus(bus);
}

void Appearance::on_bus(GDBusConnection* bus) {
    m_bus = glib::GObjectPtr<GDBusConnection>::adopt(bus);
    m_subscription = g_dbus_connection_signal_subscribe(
        bus, k_portal_name, k_settings_interface, "SettingChanged", k_portal_path,
        k_appearance_namespace, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed_cb, this, nullptr);
    read_portal("color-scheme", Read::First);
    read_portal("contrast", Read::First);
}

void Appearance::read_portal(const std::string& key, Read read) {
    call_portal(m_bus.get(), "ReadOne", new PortalRead{this, key, read});
}

void Appearance::call_portal(GDBusConnection* bus, const char* method, PortalRead* read) {
    // A call's answer is delivered on the context that is the thread's default when it is made.
    bool first = read->read == Read::First;
    if (first) {
        ++m_first_pending;
        g_main_context_push_thread_default(m_first_context.get());
    }
    g_dbus_connection_call(bus, k_portal_name, k_portal_path, k_settings_interface, method,
                           g_variant_new("(ss)", k_appearance_namespace, read->key.c_str()),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, k_portal_call_timeout_ms,
                           first ? m_first_cancellable.get() : m_cancellable.get(), on_read_one_cb,
                           read);
    if (first) g_main_context_pop_thread_default(m_first_context.get());
}

void Appearance::on_read_one_cb(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PortalRead> read(static_cast<PortalRead*>(data));
    Appearance* self = read->self;
    if (read->read == Read::First) --self->m_first_pending;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            // The first reading gave up waiting, the object stays: the read goes on later.
            if (read->read == Read::First && !g_cancellable_is_cancelled(self->m_cancellable.get()))
                self->read_portal(read->key, Read::Later);
            return;
        }
        if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
            // An older portal: Read answers the same question.
            self->call_portal(G_DBUS_CONNECTION(source), "Read", read.release());
            return;
        }
        // No portal answers: GSettings, then light.
        if (read->key == "color-scheme") self->use_gsettings();
        return;
    }
    g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
    self->apply(read->key, value);
}

void Appearance::on_setting_changed_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar*, GVariant* parameters, gpointer data) {
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
    if (ns && std::string_view(ns) == k_appearance_namespace)
        static_cast<Appearance*>(data)->apply(key, value);
}

void Appearance::apply(std::string_view key, GVariant* value) {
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

void Appearance::use_gsettings() {
    if (m_portal_answered || m_gsettings) return;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    if (schema_has_key(source, k_interface_schema, "color-scheme")) {
        m_gsettings = glib::GObjectPtr<GSettings>::adopt(g_settings_new(k_interface_schema));
        m_gsettings_watch = glib::SignalConnection(
            m_gsettings.get(), g_signal_connect(m_gsettings.get(), "changed::color-scheme",
                                                G_CALLBACK(on_gsettings_changed_cb), this));
    }
    if (schema_has_key(source, k_a11y_schema, "high-contrast")) {
        m_a11y = glib::GObjectPtr<GSettings>::adopt(g_settings_new(k_a11y_schema));
        m_a11y_watch = glib::SignalConnection(
            m_a11y.get(), g_signal_connect(m_a11y.get(), "changed::high-contrast",
                                           G_CALLBACK(on_gsettings_changed_cb), this));
    }
    read_gsettings();
}

void Appearance::on_gsettings_changed_cb(GSettings*, const gchar*, gpointer data) {
    static_cast<Appearance*>(data)->read_gsettings();
}

void Appearance::read_gsettings() {
    if (m_portal_answered) return;  // the portal, once it answers, is what the desktop says
    SystemAppearance next = m_current;
    if (m_gsettings) {
        g_autofree gchar* scheme = g_settings_get_string(m_gsettings.get(), "color-scheme");
        next.prefers_dark = scheme && std::string_view(scheme) == "prefer-dark";
    }
    if (m_a11y) next.high_contrast = g_settings_get_boolean(m_a11y.get(), "high-contrast");
    update(next);
}

}  // namespace shell
