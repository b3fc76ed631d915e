// The window shell on Windows: the thread's message loop, the windows and their web views.
//
// The loop blocks in GetMessage and is idle between messages. Work from other threads (tasks,
// exit requests) goes into a queue guarded by a lock and wakes the loop through one message to a
// message-only window of the shell's; that window's procedure runs the queued items in order. A
// window's close request goes to the handler with a veto; unvetoed, the web view is released and
// the native window destroyed; its destruction removes it from the window map, and an empty map
// raises the exit request, which unvetoed ends the loop with exit code 0.

#include <windows.h>
// windows.h first: the others need its types.
#include <objbase.h>
#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

#include "bridge/dispatcher.hpp"
#include "bridge/js/page_scripts.hpp"
#include "bridge/names.hpp"
#include "shell/asset_response.hpp"
#include "shell/browser_args.hpp"
#include "shell/exit_code.hpp"
#include "shell/page_address.hpp"
#include "shell/shell.hpp"
#include "shell/texts.hpp"
#include "shell/win32/dpi.hpp"
#include "shell/win32/engine.hpp"
#include "shell/win32/icon.hpp"
#include "shell/win32/missing_engine_dialog.hpp"
#include "shell/win32/native_window.hpp"
#include "shell/win32/text.hpp"

namespace shell {

using win32::EngineView;
using win32::NativeWindow;

namespace {

// Both class names are registered once in Shell::create. The task window is made there too, while
// a container window is made for each web view in create_web_view, so registration has to come
// before the first create_window call.
constexpr wchar_t task_window_class[] = L"VantrelShellTasks";
constexpr wchar_t container_class[] = L"VantrelWebViewContainer";
// Sent only to the task window, whose procedure treats it as the signal to drain the queue. It
// carries no data, since the tasks themselves wait in Impl::tasks.
constexpr UINT task_message = WM_APP + 1;
// The user's interface language as a locale name: at most this many characters.
constexpr int language_name_limit = 32;

// Turns the user's interface language id into a locale name, for example 0x0409 into "en-US".
// Returns nothing when the system has no name for the id, and the view settings then carry no
// language.
std::optional<std::string> user_language() {
    // One element more than the limit, for the terminating null. The same count is passed to
    // LCIDToLocaleName, which returns 0 on failure and otherwise the length including that null, 6
    // for "en-US".
    wchar_t name[language_name_limit + 1] = {};
    LANGID language = GetUserDefaultUILanguage();
    if (LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, language_name_limit + 1,
                         LOCALE_ALLOW_NEUTRAL_NAMES) == 0)
        return std::nullopt;
    return win32::narrow(name);
}

// Looks up the per-user local application data folder, the default parent of the web view's data
// folder. An empty result makes create_web_view leave the data folder unset rather than fail.
std::optional<std::filesystem::path> local_app_data() {
    PWSTR path = nullptr;
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)))
        result = std::filesystem::path(path);
    // The buffer belongs to the caller whether or not the lookup succeeded, and freeing null does
    // nothing. The path above has already copied the text, so the result does not depend on the
    // buffer.
    CoTaskMemFree(path);
    return result;
}

// "http://<scheme>.localhost", or https when the secure form is set.
std::string scheme_origin(std::string_view scheme, bool https) {
    return std::string(https ? "https://" : "http://") + std::string(scheme) + ".localhost";
}

// Sits between the native window and the engine's window. NativeWindow::fit_content moves the
// container, which arrives here as WM_SIZE and is passed to the first child. Before the engine has
// created its window there is no child, and both messages are swallowed without effect.
LRESULT CALLBACK container_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SETFOCUS) {
        // Focus passes on to the engine's window inside.
        if (HWND inner = GetWindow(window, GW_CHILD)) SetFocus(inner);
        return 0;
    }
    if (message == WM_SIZE) {
        if (HWND inner = GetWindow(window, GW_CHILD))
            MoveWindow(inner, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// Holds everything the shell owns. windows_lock guards windows and webview_labels, and tasks_lock
// guards tasks and wake_pending. Both are plain mutexes that cannot be taken twice by one thread,
// so the methods here let go of them before calling emit or running a task, either of which may
// come back into the shell.
struct Shell::Impl {
    ShellConfig config;
    BridgeServices services;
    win32::Engine* engine = nullptr;
    bool engine_available = false;
    HICON icon = nullptr;
    HWND task_window = nullptr;

    // One window with its web view. Members are destroyed in reverse order, so the view goes
    // before the native window that hosts it. The container needs no destruction of its own here:
    // as a child window it goes with its native parent.
    struct WindowEntry {
        std::string label;
        std::unique_ptr<NativeWindow> native;
        HWND container = nullptr;
        std::unique_ptr<EngineView> view;
        std::string origin;
    };
    // Guarded because bridge handlers on other threads may ask for the labels.
    mutable std::mutex windows_lock;
    std::map<std::string, std::unique_ptr<WindowEntry>> windows;
    // Labels of the web views, kept beside the map so that a taken web view label can be reported
    // with its own text. create_window fills both and on_destroyed empties both under the same
    // lock, so they stay in step.
    std::vector<std::string> webview_labels;
    // Entries whose native window is being destroyed: freed once its procedure has returned.
    std::vector<std::unique_ptr<WindowEntry>> released;

    std::mutex tasks_lock;
    std::deque<std::function<void()>> tasks;
    bool wake_pending = false;

    EventHandler handler;
    // Empty while the loop should keep running. Setting it is what ends the loop, and once it is
    // set request_exit ignores further requests.
    std::optional<int> exit_code;
    std::optional<std::string> setup_failure;
    std::function<void()> activation_handler;

    // The teardown is spelled out because members are destroyed only after this body, which would
    // be after OleUninitialize. Views go first, then the native windows, then the task window and
    // the icon the windows were using, and the apartment last.
    ~Impl() {
        {
            std::lock_guard lock(windows_lock);
            for (auto& [label, entry] : windows) entry->view.reset();
            // Destroying the native windows while the lock is held does not lead back into
            // on_destroyed, which would wait for the same lock: NativeWindow's destructor drops
            // its notify function before it calls DestroyWindow.
            windows.clear();
        }
        released.clear();
        if (task_window) DestroyWindow(task_window);
        if (icon) DestroyIcon(icon);
        OleUninitialize();
    }

    // Passes the event by reference, so a change made by the handler is visible to the caller. The
    // handler is set in run; before that, events are dropped and the veto stays as it was.
    void emit(ShellEvent& event, Veto& veto) {
        if (handler) handler(event, veto);
    }
    // For events that carry only a kind and perhaps a label. The veto is discarded, so this form
    // suits only notifications that cannot be refused.
    void emit(ShellEvent::Kind kind, const std::string& label = {}) {
        ShellEvent event;
        event.kind = kind;
        event.label = label;
        Veto veto;
        emit(event, veto);
    }

    // Queues a task from any thread. If three tasks are posted before the loop wakes, the first
    // finds wake_pending false and sends the message, and the other two only join the queue.
    void post(std::function<void()> task) {
        bool wake;
        {
            std::lock_guard lock(tasks_lock);
            tasks.push_back(std::move(task));
            wake = !wake_pending;
            wake_pending = true;
        }
        // One wake-up message however many tasks wait; the loop takes them all, in order.
        if (wake) PostMessageW(task_window, task_message, 0, 0);
    }

    // Takes the whole queue in one swap and runs it without the lock, so that a task may itself
    // call post. Such a task lands in the fresh queue, and because wake_pending was lowered in the
    // same locked step, it gets a wake-up message of its own.
    void run_tasks() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(tasks_lock);
            batch.swap(tasks);
            wake_pending = false;
        }
        for (auto& task : batch) task();
        // Runs after the batch because a task may have destroyed a window and put its entry here.
        // By then DestroyWindow has returned, so the entry's NativeWindow is no longer executing
        // its window procedure.
        released.clear();
    }

    static LRESULT CALLBACK task_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        // Null until Shell::create stores the pointer, so messages sent during the window's own
        // creation take the default path.
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == task_message && self) {
            self->run_tasks();
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    // The lock covers the lookup only, not the use of the pointer that is returned. Null means the
    // label is unknown, which includes a window still being created, since it enters the map last.
    WindowEntry* find(const std::string& label) {
        std::lock_guard lock(windows_lock);
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    // Receives every notification of every native window. Closing and destruction need work from
    // the shell itself; the other kinds go straight to the handler.
    void on_window_event(ShellEvent& event) {
        switch (event.kind) {
            case ShellEvent::Kind::CloseRequested:
                on_close_requested(event);
                return;
            case ShellEvent::Kind::Destroyed:
                on_destroyed(event);
                return;
            case ShellEvent::Kind::Resized:
            // The event must be passed on as the same object: for a scaling change,
            // NativeWindow::on_dpi_changed reads width and height back from it after this returns,
            // and that is how the handler's size takes effect.
            case ShellEvent::Kind::ScaleFactorChanged: {
                Veto veto;
                emit(event, veto);
                return;
            }
            default: {
                Veto veto;
                emit(event, veto);
                return;
            }
        }
    }

    void on_close_requested(ShellEvent& event) {
        Veto veto;
        emit(event, veto);
        if (veto.vetoed) return;
        // Looked up only after the handler has run, because the handler may have removed the
        // window in the meantime.
        WindowEntry* entry = find(event.label);
        if (!entry) return;
        // Released at once: the web view, then the native window (destroyed on this thread).
        entry->view.reset();
        // Destruction calls on_destroyed before this returns, which moves the entry from the map
        // to released. The entry therefore outlives the call even though it is no longer listed.
        entry->native->destroy();
    }

    // Reached from WM_DESTROY, whatever caused the destruction. The handler is told first, while
    // the window is still in the map, so window_count still includes it at that moment; only then
    // is the entry taken out.
    void on_destroyed(ShellEvent& event) {
        Veto unused;
        emit(event, unused);
        bool now_empty;
        {
            std::lock_guard lock(windows_lock);
            auto it = windows.find(event.label);
            if (it != windows.end()) {
                it->second->view.reset();
                released.push_back(std::move(it->second));
                windows.erase(it);
            }
            webview_labels.erase(
                std::remove(webview_labels.begin(), webview_labels.end(), event.label),
                webview_labels.end());
            // Decided under the lock but acted on after it: request_exit calls the handler, and a
            // handler that asks for the window labels would otherwise block on a lock its own
            // thread holds.
            now_empty = windows.empty();
        }
        // The entry's native window is still in its procedure: freed on the loop's next turn.
        post([] {});
        if (now_empty) request_exit(std::nullopt);
    }

    // Raises the exit request on the loop's thread. A veto leaves exit_code empty, so the loop
    // goes on, even with no window left, and a later request is put to the handler again.
    void request_exit(std::optional<int> code) {
        if (exit_code) return;
        ShellEvent event;
        event.kind = ShellEvent::Kind::ExitRequested;
        event.exit_code = code;  // reported, never used: every end is exit code 0
        Veto veto;
        emit(event, veto);
        if (!veto.vetoed) exit_code = 0;
    }

    base::Result<void> create_window(const WindowRecord& record);
    base::Result<std::unique_ptr<EngineView>> create_web_view(WindowEntry& entry,
                                                              const WindowRecord& record,
                                                              const url::URL& address);
};

// Prepares what every window needs, in order: scaling mode, apartment, engine, window classes,
// icon. An early return destroys the partly filled Impl, whose destructor skips the task window
// and the icon while they are null.
base::Result<std::unique_ptr<Shell>> Shell::create(ShellConfig config, BridgeServices services) {
    // The display-scaling mode, once, before any window exists.
    win32::set_process_dpi_awareness();

    auto impl = std::make_unique<Impl>();
    impl->config = std::move(config);
    impl->services = std::move(services);
    // A single-threaded apartment, as the engine and the drag-and-drop services require.
    if (FAILED(OleInitialize(nullptr))) return base::unexpected("OleInitialize failed");

    impl->engine = win32::current_engine();
    if (!impl->engine) return base::unexpected(std::string(texts::k_no_engine_chosen));
    // Asked once, as the loop is set up; never again during the run.
    impl->engine_available = impl->engine->available();

    WNDCLASSEXW tasks{};
    tasks.cbSize = sizeof tasks;
    tasks.lpfnWndProc = &Impl::task_proc;
    tasks.hInstance = GetModuleHandleW(nullptr);
    tasks.lpszClassName = task_window_class;
    if (!RegisterClassExW(&tasks) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return base::unexpected(win32::last_error_text());
    impl->task_window = CreateWindowExW(0, task_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!impl->task_window) return base::unexpected(win32::last_error_text());
    // The stored address stays valid when the unique_ptr is moved into the Shell below, because
    // the Impl object itself does not move.
    SetWindowLongPtrW(impl->task_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl.get()));

    WNDCLASSEXW container{};
    container.cbSize = sizeof container;
    container.lpfnWndProc = container_proc;
    container.hInstance = GetModuleHandleW(nullptr);
    container.lpszClassName = container_class;
    if (!RegisterClassExW(&container) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return base::unexpected(win32::last_error_text());

    // The windows borrow this icon and do not own it. One handle serves them all until Impl's
    // destructor frees it.
    impl->icon = win32::icon_from_rgba(impl->config.icon_rgba, impl->config.icon_width,
                                       impl->config.icon_height);
    return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

Shell::Shell(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Shell::~Shell() = default;

// Order matters: the handler is in place before Ready, and setup runs before the loop, so the
// windows it creates already report their events. A failed setup returns the fatal code without an
// Exit event and leaves its error in setup_failure.
int Shell::run(std::function<base::Result<void>()> setup, EventHandler handler) {
    Impl& impl = *m_impl;
    impl.handler = std::move(handler);
    impl.emit(ShellEvent::Kind::Ready);
    if (auto ready = setup(); !ready) {
        impl.setup_failure = ready.error();
        return k_exit_code_fatal;
    }
    // Blocks until the system delivers a message; nothing polls, no timer of the loop's own.
    while (!impl.exit_code) {
        MSG message;
        // The null window means messages for every window of this thread, so the task window, the
        // native windows and the engine's windows on this thread are all served by this one loop.
        // exit_code is looked at again after each dispatched message.
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            impl.exit_code = 0;  // the system's quit message
            break;
        }
        if (got == -1) {
            // Cannot fail with the arguments given; when it does, it is a fatal fault.
            std::string line = "GetMessage failed: " + win32::last_error_text() + "\n";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            ExitProcess(k_exit_code_fatal);
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    impl.emit(ShellEvent::Kind::Exit);
    return *impl.exit_code;
}

const std::optional<std::string>& Shell::setup_failure() const {
    return m_impl->setup_failure;
}

base::Result<void> Shell::create_window(const WindowRecord& record) {
    return m_impl->create_window(record);
}

// Makes every check that needs no window first, so that a bad record fails before anything appears
// on screen. The native window comes next, then the web view, and the entry is published in the
// map only when both exist.
base::Result<void> Shell::Impl::create_window(const WindowRecord& record) {
    // The web view's label is checked before the window's.
    {
        std::lock_guard lock(windows_lock);
        if (std::find(webview_labels.begin(), webview_labels.end(), record.label) !=
            webview_labels.end())
            return base::unexpected(texts::webview_label_taken(record.label));
    }
    auto address =
        resolve_page_address(record.url, config.frontend_location, record.useHttpsScheme);
    if (!address) return base::unexpected(address.error());
    if (find(record.label)) return base::unexpected(texts::window_label_taken(record.label));
    if (record.parent && !find(*record.parent))
        return base::unexpected(texts::parent_window_missing(*record.parent));
    // The string is discarded here and built again in create_web_view. This call only brings an
    // argument error forward to a point where no native window has been created yet.
    if (auto arguments = browser_argument_string(record); !arguments)
        return base::unexpected(arguments.error());

    auto entry = std::make_unique<WindowEntry>();
    entry->label = record.label;
    entry->origin = address->origin().serialize();
    NativeWindow::Options options;
    options.record = &record;
    options.app_theme = config.app_theme;
    options.icon = icon;
    // Called already during NativeWindow::create, for instance with Resized or Focused as the
    // window is shown. The label is not in the map then, so find returns null for such early
    // events.
    options.notify = [this](ShellEvent& event) { on_window_event(event); };
    auto native = NativeWindow::create(std::move(options));
    if (!native) return base::unexpected(native.error());
    entry->native = std::move(*native);

    auto view = create_web_view(*entry, record, *address);
    // Dropping the entry destroys the native window that was just created. That happens through
    // NativeWindow's destructor, so no Destroyed event is raised and no exit request follows from
    // it.
    if (!view) return base::unexpected(view.error());
    entry->view = std::move(*view);
    EngineView* engine_view = entry->view.get();
    // Also fits the container to the client area once more, which picks up a change of size that
    // happened while the view was being created.
    entry->native->set_content(
        entry->container, [engine_view] { engine_view->move_focus(); },
        [engine_view] { engine_view->parent_moved(); });

    // Taken only now because the hooks call find, and a hook that runs on this thread during view
    // creation would block if the lock were already held.
    std::lock_guard lock(windows_lock);
    webview_labels.push_back(record.label);
    windows.emplace(record.label, std::move(entry));
    return {};
}

// Fills in the engine's settings and hooks and creates the view inside a new container window. The
// container is stored in the entry, not returned, and create_window hands it to the native window.
base::Result<std::unique_ptr<EngineView>> Shell::Impl::create_web_view(WindowEntry& entry,
                                                                       const WindowRecord& record,
                                                                       const url::URL& address) {
    // No engine: the dialog, then the failure.
    if (!engine_available) {
        win32::show_missing_engine_dialog();
        return base::unexpected(std::string(texts::k_engine_not_found));
    }

    win32::EngineViewSettings settings;
    settings.label = record.label;
    settings.url = address.serialize();
    // The data folder: the record's, else the local application data joined with the
    // identifier; created, parents included.
    if (record.dataDirectory) {
        settings.data_folder = *record.dataDirectory;
    } else if (auto base = local_app_data()) {
        settings.data_folder = *base / win32::widen(config.identifier);
    }
    // Skipped when the record names no folder and the system lookup failed. A folder that already
    // exists is not an error for create_directories, so later runs pass through here unchanged.
    if (settings.data_folder) {
        std::error_code error;
        std::filesystem::create_directories(*settings.data_folder, error);
        if (error) return base::unexpected(error.message());
    }
    auto arguments = browser_argument_string(record);
    if (!arguments) return base::unexpected(arguments.error());
    settings.browser_arguments = std::move(*arguments);
    settings.language = user_language();
    settings.user_agent = record.userAgent;
    settings.color_scheme = record.theme;
    settings.background = record.backgroundColor;
    settings.transparent = record.transparent;
    settings.incognito = record.incognito;
    settings.zoom_hotkeys = record.zoomHotkeysEnabled;
    settings.scripts_enabled = !record.javascriptDisabled;
    settings.general_autofill = record.generalAutofillEnabled;
    settings.shell_handles_drops = record.dragDropEnabled;
    settings.visible = record.visible;
    settings.focused = record.focus;
    settings.scripts =
        bridge::compose_page_scripts(services.transport_script, record.label, record.label,
                                     services.family_names, services.freeze_prototype);
    const std::string app_origin =
        scheme_origin(bridge::k_application_scheme, record.useHttpsScheme);
    const std::string ipc_origin = scheme_origin(bridge::k_ipc_scheme, record.useHttpsScheme);
    // The trailing asterisk makes each filter cover all paths under its origin. Both origins
    // follow the record's https choice, and the request hook compares against the same ipc_origin
    // string, so the two must be built alike.
    settings.scheme_filters = {app_origin + "*", ipc_origin + "*"};

    // The container: a child window of the shell's class over the whole client area.
    RECT client{};
    // A client rectangle starts at 0,0, so right and bottom are its width and height: 800 and 600
    // for a client area of 800 by 600.
    GetClientRect(entry.native->handle(), &client);
    entry.container = CreateWindowExW(
        0, container_class, L"", WS_CHILD | WS_CLIPCHILDREN | (record.visible ? WS_VISIBLE : 0), 0,
        0, client.right, client.bottom, entry.native->handle(), nullptr, GetModuleHandleW(nullptr),
        nullptr);
    if (!entry.container) return base::unexpected(win32::last_error_text());

    win32::EngineViewHooks hooks;
    // The hooks outlive this call, and with it the record, so they hold copies. They keep the
    // label rather than a pointer to the entry and look it up on each use, because the window may
    // be gone by then.
    const std::string label = record.label;
    const std::string origin = entry.origin;
    // Splits intercepted requests in two: those under the IPC origin go to the dispatcher, the
    // rest are answered from the application's assets at once. The dispatcher is given the respond
    // function and may answer later.
    hooks.on_scheme_request = [this, label, origin, ipc_origin](
                                  bridge::HttpRequest request,
                                  std::function<void(bridge::HttpResponse)> respond) {
        if (request.uri.starts_with(ipc_origin)) {
            // Left empty when the window is not in the map, either because it is still being
            // created or because it has been removed. The dispatcher then gets the request without
            // caller labels. Window and web view share one label, hence the pair.
            std::optional<bridge::CallerLabels> labels;
            if (find(label)) labels = bridge::CallerLabels{label, label};
            services.dispatcher->handle_ipc(labels, std::move(request), std::move(respond));
            return;
        }
        SchemeResponse asset = serve_asset(request.uri, *config.assets, origin);
        respond(
            bridge::HttpResponse{asset.status, std::move(asset.headers), std::move(asset.body)});
    };
    hooks.on_web_message = [this, label](std::string page_url, std::string text) {
        WindowEntry* target = find(label);
        if (!target || !target->view) return;
        services.dispatcher->handle_post_message(
            bridge::CallerLabels{label, label}, text, page_url, [this, label](std::string script) {
                // Looked up again because the reply may come after the window has been closed or
                // its view released; the script is then dropped.
                if (WindowEntry* again = find(label); again && again->view)
                    again->view->evaluate_script(script);
            });
    };
    hooks.on_navigation_starting = [](const std::string&) { return true; };
    hooks.on_load_started = [this, label](const std::string& url) {
        ShellEvent event;
        event.kind = ShellEvent::Kind::PageLoadStarted;
        event.label = label;
        event.url = url;
        Veto veto;
        emit(event, veto);
    };
    hooks.on_load_finished = [this, label](const std::string& url) {
        ShellEvent event;
        event.kind = ShellEvent::Kind::PageLoadFinished;
        event.label = label;
        event.url = url;
        Veto veto;
        emit(event, veto);
    };
    hooks.on_page_closed = [this, label] {
        // The page closed itself: its container goes, the native window stays open and empty.
        if (WindowEntry* target = find(label)) {
            target->view.reset();
            if (target->container) DestroyWindow(target->container);
            target->container = nullptr;
        }
    };
    auto view = engine->create_view(entry.container, settings, std::move(hooks));
    // The container needs no clean-up on this path. It is a child of the native window, which goes
    // when create_window drops the entry.
    if (!view) return base::unexpected(view.error());
    return view;
}

void Shell::post(std::function<void()> task) {
    m_impl->post(std::move(task));
}

// Goes through the queue even when called on the loop's thread, so the handler sees ExitRequested
// on a later turn of the loop and never inside this call.
void Shell::request_exit(std::optional<int> code) {
    Impl* impl = m_impl.get();
    impl->post([impl, code] { impl->request_exit(code); });
}

bool Shell::handed_over() const {
    return false;
}

void Shell::set_activation_handler(std::function<void()> handler) {
    m_impl->activation_handler = std::move(handler);
}

std::size_t Shell::window_count() const {
    std::lock_guard lock(m_impl->windows_lock);
    return m_impl->windows.size();
}

// Returns a copy taken under the lock, in the map's alphabetical order and not the order of
// creation: "main" created before "about" still comes second.
std::vector<std::string> Shell::window_labels() const {
    std::lock_guard lock(m_impl->windows_lock);
    std::vector<std::string> labels;
    for (const auto& [label, entry] : m_impl->windows) labels.push_back(label);
    return labels;
}

// Acts at once on the calling thread instead of going through the queue. An unknown label is
// ignored.
void Shell::focus_window(const std::string& label) {
    if (Impl::WindowEntry* entry = m_impl->find(label)) entry->native->focus();
}

}  // namespace shell
