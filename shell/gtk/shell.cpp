#include "shell/shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <map>

#include "glib/gobject_ptr.hpp"
#include "glib/main_loop.hpp"
#include "glib/session_bus.hpp"
#include "glib/signal_connection.hpp"
#include "glib/source_id.hpp"
#include "shell/browser_args.hpp"
#include "shell/exit_code.hpp"
#include "shell/gtk/appearance.hpp"
#include "shell/gtk/display_loss.hpp"
#include "shell/gtk/gl_drivers.hpp"
#include "shell/gtk/native_window.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/page_address.hpp"
#include "shell/renderer_choice.hpp"
#include "shell/texts.hpp"
#include "shell/window_geometry.hpp"

namespace shell {

struct WindowEntry {
    std::string label;
    WindowRecord record;
    GtkWindow* window = nullptr;  // owned by GTK as a top-level; destroyed by the close sequence
    int scale_factor = 1;
    Theme theme = Theme::Light;
    glib::SignalConnection frame_functions;
    std::unique_ptr<DropTarget> drop_target;  // when the record takes drops
    std::vector<glib::SignalConnection> handlers;
};

struct Shell::Impl {
    ShellConfig config;
    WebContextRegistry registry;
    std::unique_ptr<Appearance> appearance;

    std::map<std::string, std::unique_ptr<WindowEntry>> windows;
    std::map<std::string, std::unique_ptr<WebView>> webviews;

    EventHandler handler;
    std::optional<std::string> setup_failure;
    std::optional<int> exit_code;  // decided once, never undone
    bool running = false;

    std::vector<glib::SourceId> signal_sources;

    // One program per desktop session: the first start owns the application id on the session
    // bus, later starts ask it for another window and end.
    glib::GObjectPtr<GApplication> application;
    bool remote = false;
    std::function<void()> activation_handler;
    glib::SignalConnection activate_handler;

    static void on_activate_cb(GApplication*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->activation_handler && !self->exit_code) self->activation_handler();
    }

    void register_application() {
        // Without a session bus every start simply runs on its own; so does a start that a
        // WebDriver makes, which must drive the window of the process it started.
        if (!glib::session_bus_available() || automation_requested()) return;
        if (!g_application_id_is_valid(config.identifier.c_str())) return;
        application = glib::GObjectPtr<GApplication>::adopt(
            g_application_new(config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
        g_autoptr(GError) error = nullptr;
        if (!g_application_register(application.get(), nullptr, &error)) {
            // No bus to be had after all: run on our own.
            application.reset();
            return;
        }
        if (g_application_get_is_remote(application.get())) {
            remote = true;
            g_application_activate(application.get());  // a message to the running program
            if (GDBusConnection* bus = g_application_get_dbus_connection(application.get()))
                g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            return;
        }
        activate_handler = glib::SignalConnection(
            application.get(),
            g_signal_connect(application.get(), "activate", G_CALLBACK(on_activate_cb), this));
    }

    Impl(ShellConfig c, BridgeServices services)
        : config(std::move(c)),
          registry(WebViewServices{config.identifier, config.assets, std::move(services)}) {}

    void emit(const ShellEvent& event, Veto& veto) {
        if (handler) handler(event, veto);
    }
    void emit(const ShellEvent& event) {
        Veto veto;
        emit(event, veto);
    }

    void exit_loop(int code) {
        if (exit_code) return;
        exit_code = code;
        if (running) gtk_main_quit();
    }

    // An exit request: the handler may veto; otherwise the loop ends with code 0 whatever code
    // the request carried.
    void raise_exit_request(std::optional<int> code) {
        if (exit_code) return;
        Veto veto;
        ShellEvent event;
        event.kind = ShellEvent::Kind::ExitRequested;
        event.exit_code = code;
        emit(event, veto);
        if (!veto.vetoed) exit_loop(0);
    }

    WindowEntry* entry_of(GtkWidget* widget) {
        for (auto& [label, entry] : windows)
            if (GTK_WIDGET(entry->window) == widget) return entry.get();
        return nullptr;
    }

    // The close sequence: a close request raises close-requested; unvetoed, the window and its
    // web view are released, and the destroyed notification takes the window out of the map.
    // The label is a copy on purpose: callers pass the window entry's own label, and the entry
    // goes away here.
    void close_window(std::string label) {  // NOLINT(performance-unnecessary-value-param)
        auto it = windows.find(label);
        if (it == windows.end()) return;
        Veto veto;
        ShellEvent event;
        event.kind = ShellEvent::Kind::CloseRequested;
        event.label = label;
        emit(event, veto);
        if (veto.vetoed) return;
        webviews.erase(label);
        gtk_widget_destroy(GTK_WIDGET(it->second->window));
    }

    void window_destroyed(std::string label) {  // NOLINT(performance-unnecessary-value-param)
        auto it = windows.find(label);
        if (it == windows.end()) return;
        webviews.erase(label);
        windows.erase(it);
        ShellEvent event;
        event.kind = ShellEvent::Kind::Destroyed;
        event.label = label;
        emit(event);
        if (windows.empty()) raise_exit_request(std::nullopt);
    }

    void apply_theme(WindowEntry& entry, bool notify) {
        Theme theme = effective_theme(entry.record.theme, config.app_theme,
                                      appearance ? appearance->current() : SystemAppearance{});
        // GTK's dark preference is process-wide; with one window it is the window's own. Setting it
        // makes GTK load its theme again, so it is set only when it changes.
        GtkSettings* settings = gtk_settings_get_default();
        gboolean dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        if (static_cast<bool>(dark) != (theme == Theme::Dark))
            g_object_set(settings, "gtk-application-prefer-dark-theme", theme == Theme::Dark,
                         nullptr);
        if (notify && theme != entry.theme) {
            ShellEvent event;
            event.kind = ShellEvent::Kind::ThemeChanged;
            event.label = entry.label;
            event.theme = theme;
            entry.theme = theme;
            emit(event);
        }
        entry.theme = theme;
    }

    void appearance_changed() {
        for (auto& [label, entry] : windows) apply_theme(*entry, true);
    }

    static gboolean on_delete_event_cb(GtkWidget* widget, GdkEvent*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (WindowEntry* entry = self->entry_of(widget)) self->close_window(entry->label);
        return TRUE;  // the close sequence decides; GTK does not close by itself
    }

    static void on_destroy_cb(GtkWidget* widget, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (WindowEntry* entry = self->entry_of(widget)) self->window_destroyed(entry->label);
    }

    static gboolean on_configure_cb(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        WindowEntry* entry = self->entry_of(widget);
        if (!entry) return FALSE;
        int scale = gtk_widget_get_scale_factor(widget);
        ShellEvent resized;
        resized.kind = ShellEvent::Kind::Resized;
        resized.label = entry->label;
        resized.width = static_cast<std::uint32_t>(event->width * scale);
        resized.height = static_cast<std::uint32_t>(event->height * scale);
        self->emit(resized);
        ShellEvent moved;
        moved.kind = ShellEvent::Kind::Moved;
        moved.label = entry->label;
        moved.x = event->x * scale;
        moved.y = event->y * scale;
        self->emit(moved);
        return FALSE;
    }

    static void on_scale_changed_cb(GtkWidget* widget, GParamSpec*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        WindowEntry* entry = self->entry_of(widget);
        if (!entry) return;
        int scale = gtk_widget_get_scale_factor(widget);
        if (scale == entry->scale_factor) return;
        entry->scale_factor = scale;
        // GTK keeps the logical size: the device size follows the new factor.
        int width = 0, height = 0;
        gtk_window_get_size(entry->window, &width, &height);
        ShellEvent event;
        event.kind = ShellEvent::Kind::ScaleFactorChanged;
        event.label = entry->label;
        event.scale_factor = scale;
        event.width = to_device(width, scale);
        event.height = to_device(height, scale);
        self->emit(event);
    }

    static gboolean on_focus_in_cb(GtkWidget* widget, GdkEvent*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (WindowEntry* entry = self->entry_of(widget)) {
            ShellEvent event;
            event.kind = ShellEvent::Kind::Focused;
            event.label = entry->label;
            self->emit(event);
        }
        return FALSE;
    }

    static gboolean on_focus_out_cb(GtkWidget* widget, GdkEvent*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (WindowEntry* entry = self->entry_of(widget)) {
            ShellEvent event;
            event.kind = ShellEvent::Kind::Unfocused;
            event.label = entry->label;
            self->emit(event);
        }
        return FALSE;
    }

    // SIGTERM, SIGINT and SIGHUP end the program the orderly way: every window is closed as if
    // the user had closed it, and with none left the loop exits with code 0.
    static gboolean on_termination_signal_cb(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::vector<std::string> labels;
        for (auto& [label, entry] : self->windows) labels.push_back(label);
        for (const auto& label : labels) self->close_window(label);
        if (self->windows.empty()) self->raise_exit_request(std::nullopt);
        return G_SOURCE_CONTINUE;
    }

    // Shell::create_window: the checks in the order the header gives, then the native window,
    // the web view filling it, and both entering the state under their label.
    base::Result<void> create_window(const WindowRecord& record) {
        if (webviews.contains(record.label))
            return base::unexpected(texts::webview_label_taken(record.label));
        auto address =
            resolve_page_address(record.url, config.frontend_location, record.useHttpsScheme);
        if (!address) return base::unexpected(address.error());
        if (windows.contains(record.label))
            return base::unexpected(texts::window_label_taken(record.label));
        if (record.parent && !windows.contains(*record.parent))
            return base::unexpected(texts::parent_window_missing(*record.parent));
        if (auto args = browser_argument_string(record); !args)
            return base::unexpected(args.error());

        // The web view first: its page starts loading, and so the engine's processes start,
        // while GTK makes the window. The theme is set before, so the page's first style
        // already has the window's light or dark.
        auto entry = std::make_unique<WindowEntry>();
        entry->label = record.label;
        entry->record = record;
        apply_theme(*entry, false);

        std::string label = record.label;
        WebViewEvents events;
        events.page_load = [this, label](ShellEvent::Kind kind, const std::string& url) {
            ShellEvent event;
            event.kind = kind;
            event.label = label;
            event.url = url;
            emit(event);
        };
        events.closed_by_automation = [this, label] { close_window(label); };
        auto webview = WebView::create(record, *address, record.label, registry, std::move(events));
        if (!webview) return base::unexpected(webview.error());

        auto window =
            create_native_window(record, {config.icon_rgba, config.icon_width, config.icon_height});
        if (!window) return base::unexpected(window.error());
        GtkWindow* gtk_window = window->window;
        if (record.parent)
            gtk_window_set_transient_for(gtk_window, windows[*record.parent]->window);
        entry->window = gtk_window;
        entry->frame_functions = std::move(window->frame_functions);
        entry->scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(gtk_window));
        (*webview)->place_in(gtk_window, record);

        if (record.dragDropEnabled) {
            entry->drop_target = std::make_unique<DropTarget>(
                gtk_window, GTK_WIDGET((*webview)->view()),
                [this, label](const DropReport& report) {
                    ShellEvent event;
                    event.label = label;
                    event.x = report.x;
                    event.y = report.y;
                    event.paths = report.paths;
                    switch (report.kind) {
                        case DropReport::Kind::Enter:
                            event.kind = ShellEvent::Kind::DragEnter;
                            break;
                        case DropReport::Kind::Over:
                            event.kind = ShellEvent::Kind::DragOver;
                            break;
                        case DropReport::Kind::Drop:
                            event.kind = ShellEvent::Kind::DragDrop;
                            break;
                        case DropReport::Kind::Leave:
                            event.kind = ShellEvent::Kind::DragLeave;
                            break;
                    }
                    glib::post_to_main_loop([this, event] { emit(event); });
                });
        }

        GtkWidget* widget = GTK_WIDGET(gtk_window);
        auto connect = [this, widget, &entry](const char* signal, GCallback callback) {
            entry->handlers.emplace_back(widget, g_signal_connect(widget, signal, callback, this));
        };
        connect("delete-event", G_CALLBACK(on_delete_event_cb));
        connect("destroy", G_CALLBACK(on_destroy_cb));
        connect("configure-event", G_CALLBACK(on_configure_cb));
        connect("notify::scale-factor", G_CALLBACK(on_scale_changed_cb));
        connect("focus-in-event", G_CALLBACK(on_focus_in_cb));
        connect("focus-out-event", G_CALLBACK(on_focus_out_cb));

        // The first frame has the desktop's theme: the first reading settles (briefly) before the
        // window is shown.
        if (appearance) appearance->settle(Appearance::k_first_reading_wait);
        apply_theme(*entry, false);

        windows.emplace(label, std::move(entry));
        webviews.emplace(label, std::move(*webview));
        show_native_window(gtk_window, record);
        return {};
    }
};

Shell::Shell(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Shell::~Shell() {
    m_impl->activate_handler.disconnect();
    m_impl->signal_sources.clear();
    m_impl->webviews.clear();
    // The windows go without the close sequence: their handlers first, then the windows.
    for (auto& [label, entry] : m_impl->windows) {
        entry->handlers.clear();
        gtk_widget_destroy(GTK_WIDGET(entry->window));
    }
    m_impl->windows.clear();
}

base::Result<std::unique_ptr<Shell>> Shell::create(ShellConfig config, BridgeServices services) {
    if (apply_renderer_choice()) keep_gl_drivers_out_of_this_process();
    g_set_prgname(config.identifier.c_str());
    g_set_application_name(config.product_name.c_str());
    auto impl = std::make_unique<Impl>(std::move(config), std::move(services));
    Impl* raw = impl.get();
    // The desktop's appearance is asked for first of all: its answer decides the first frame,
    // and it comes while GTK starts.
    impl->appearance = std::make_unique<Appearance>([raw] { raw->appearance_changed(); });
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = gdk_get_display_arg_name();
        if (!display) display = g_getenv("DISPLAY");
        return base::unexpected(texts::cannot_open_display(display ? display : ""));
    }
    // After GTK's own start-up, which would otherwise derive a capitalised class from the name.
    gdk_set_program_class(raw->config.identifier.c_str());
    // GTK's own handler ends the process with code 1 and, mostly, nothing said.
    treat_display_loss_as_fatal(raw->config.product_name);
    impl->register_application();
    if (impl->remote) {
        impl->appearance.reset();
        return std::unique_ptr<Shell>(new Shell(std::move(impl)));
    }
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        impl->signal_sources.emplace_back(
            g_unix_signal_add(signal, Impl::on_termination_signal_cb, raw));
    return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

int Shell::run(std::function<base::Result<void>()> setup, EventHandler handler) {
    Impl& impl = *m_impl;
    if (impl.remote) return 0;  // the running program opens the window
    impl.handler = std::move(handler);
    impl.running = true;

    // The ready event, once the loop runs: the application sets itself up; a failure ends the
    // loop at once.
    struct Ready {
        Impl* impl;
        std::function<base::Result<void>()>* setup;
    } ready{&impl, &setup};
    glib::SourceId ready_source(g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* r = static_cast<Ready*>(data);
            r->impl->emit(ShellEvent{});
            if (auto done = (*r->setup)(); !done) {
                r->impl->setup_failure = done.error();
                r->impl->exit_loop(k_exit_code_fatal);
            }
            return G_SOURCE_REMOVE;
        },
        &ready, nullptr));

    gtk_main();
    ready_source.forget();
    impl.running = false;

    ShellEvent exit;
    exit.kind = ShellEvent::Kind::Exit;
    exit.exit_code = impl.exit_code;
    impl.emit(exit);
    return impl.exit_code.value_or(0);
}

const std::optional<std::string>& Shell::setup_failure() const {
    return m_impl->setup_failure;
}

base::Result<void> Shell::create_window(const WindowRecord& record) {
    return m_impl->create_window(record);
}

void Shell::post(std::function<void()> task) {
    glib::post_to_main_loop(std::move(task));
}

void Shell::request_exit(std::optional<int> code) {
    Impl* impl = m_impl.get();
    glib::post_to_main_loop([impl, code] { impl->raise_exit_request(code); });
}

bool Shell::handed_over() const {
    return m_impl->remote;
}

void Shell::set_activation_handler(std::function<void()> handler) {
    m_impl->activation_handler = std::move(handler);
}

std::size_t Shell::window_count() const {
    return m_impl->windows.size();
}

std::vector<std::string> Shell::window_labels() const {
    std::vector<std::string> labels;
    for (auto& [label, entry] : m_impl->windows) labels.push_back(label);
    return labels;
}

void Shell::focus_window(const std::string& label) {
    auto it = m_impl->windows.find(label);
    if (it != m_impl->windows.end()) request_focus(it->second->window);
}

}  // namespace shell
