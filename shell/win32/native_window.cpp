#include "shell/win32/native_window.hpp"

#include <shobjidl.h>

#include <cfloat>
#include <cmath>

#include "shell/win32/dpi.hpp"
#include "shell/win32/system.hpp"
#include "shell/win32/text.hpp"
#include "shell/win32/theme_rules.hpp"

namespace shell::win32 {
namespace {

// How far a rectangle is moved, one device pixel at a time, towards the monitor the system
// suggested after a scaling change; beyond it the rectangle is taken as it is.
constexpr int max_nudge_steps = 1 << 15;

UINT taskbar_created_message() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

}  // namespace

base::Result<std::unique_ptr<NativeWindow>> NativeWindow::create(Options options) {
    const WindowRecord& record = *options.record;
    std::unique_ptr<NativeWindow> self(new NativeWindow());
    self->m_label = record.label;
    self->m_notify = std::move(options.notify);
    self->m_skip_taskbar = record.skipTaskbar;

    // 1. The window class.
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &NativeWindow::window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = window_class_name;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return base::unexpected(last_error_text());

    // The frame: a standard top-level window, its buttons as the record asks.
    DWORD style = WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    if (record.resizable) style |= WS_THICKFRAME;
    if (record.minimizable) style |= WS_MINIMIZEBOX;
    if (record.maximizable) style |= WS_MAXIMIZEBOX;
    if (!record.decorations) style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    DWORD ex_style = WS_EX_ACCEPTFILES | WS_EX_WINDOWEDGE;
    self->m_style = style;
    self->m_ex_style = ex_style;

    // 2-3. The size at the primary monitor's scale factor, clamped dimension by dimension
    //      between the minimum and maximum in device pixels; the frame grows it to the outer size.
    std::uint32_t dpi = primary_monitor_dpi();
    double scale = scale_factor_of(dpi);
    DeviceSize inner = to_device(LogicalSize{record.width, record.height}, scale);
    auto clamp = [&](std::uint32_t value, const std::optional<double>& min,
                     const std::optional<double>& max) {
        if (max) value = std::min(value, to_device(*max, scale));
        if (min) value = std::max(value, to_device(*min, scale));
        return value;
    };
    inner.width = clamp(inner.width, record.minWidth, record.maxWidth);
    inner.height = clamp(inner.height, record.minHeight, record.maxHeight);
    SIZE outer = outer_size_for(static_cast<LONG>(inner.width), static_cast<LONG>(inner.height),
                                style, ex_style, dpi);
    {
        std::lock_guard lock(self->m_state_lock);
        State& state = self->m_state;
        state.scale_factor = scale;
        state.preferred_theme = record.theme;
        state.app_theme = options.app_theme;
        state.min_width = record.minWidth.has_value();
        state.min_height = record.minHeight.has_value();
        if (state.min_width || state.min_height)
            state.min_size = LogicalSize{record.minWidth.value_or(0), record.minHeight.value_or(0)};
        state.max_width = record.maxWidth.has_value();
        state.max_height = record.maxHeight.has_value();
        if (state.max_width || state.max_height)
            state.max_size = LogicalSize{record.maxWidth.value_or(0), record.maxHeight.value_or(0)};
    }

    // 4. Created hidden, at the system's default position.
    HWND window = CreateWindowExW(ex_style, window_class_name, widen(record.title).c_str(), style,
                                  CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), self.get());
    if (!window) return base::unexpected(last_error_text());

    // 5. The system's dark-mode drawing is allowed for it.
    system().allow_dark_mode_for_window(window);

    // 6. Touch input, palm contacts included, on a machine with a touch digitizer.
    if ((GetSystemMetrics(SM_DIGITIZER) & NID_READY) != 0 &&
        !RegisterTouchWindow(window, TWF_WANTPALM)) {
        std::string error = last_error_text();
        DestroyWindow(window);
        return base::unexpected(error);
    }

    // 7. The window's own dpi.
    {
        std::lock_guard lock(self->m_state_lock);
        self->m_state.scale_factor = scale_factor_of(dpi_for_window(window));
    }

    // 8. The theme, without a forced repaint.
    self->apply_theme(false);

    // 9. The initial states that differ from a new window's.
    if (record.alwaysOnTop)
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (record.maximized) {
        std::lock_guard lock(self->m_state_lock);
        self->m_state.maximized = true;
    }
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

    // 10. The taskbar button.
    self->add_taskbar_button();

    // 11. The small icon from the window icon; no large icon.
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(options.icon));
    SendMessageW(window, WM_SETICON, ICON_BIG, 0);

    // 13. Shown as the record asks: with activation when it is to be focused.
    if (record.visible) {
        int show = record.maximized ? SW_SHOWMAXIMIZED : (record.focus ? SW_SHOW : SW_SHOWNA);
        ShowWindow(window, show);
    }

    // 14. The system menu's Close entry.
    if (HMENU menu = GetSystemMenu(window, FALSE))
        EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (record.closable ? MF_ENABLED : MF_GRAYED));

    // NOTE: the web view takes dropped files on its own windows (the engine binding registers
    // the drop target there), so the native window registers none of its own over that area.
    return self;
}

NativeWindow::~NativeWindow() {
    // Discarded by the shell: its destruction is no notification.
    m_notify = nullptr;
    if (m_window) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
}

double NativeWindow::scale_factor() const {
    std::lock_guard lock(m_state_lock);
    return m_state.scale_factor;
}

Theme NativeWindow::effective_theme() const {
    std::lock_guard lock(m_state_lock);
    return m_state.effective_theme;
}

void NativeWindow::set_content(HWND content, std::function<void()> focus_content,
                               std::function<void()> parent_moved) {
    m_content = content;
    m_focus_content = std::move(focus_content);
    m_parent_moved = std::move(parent_moved);
    fit_content();
}

void NativeWindow::focus() {
    if (!m_window || !IsWindowVisible(m_window) || IsIconic(m_window) ||
        GetForegroundWindow() == m_window)
        return;
    if (SetForegroundWindow(m_window)) return;
    // The foreground rules let a process that just received input take the foreground.
    INPUT alt[2]{};
    alt[0].type = alt[1].type = INPUT_KEYBOARD;
    alt[0].ki.wVk = alt[1].ki.wVk = VK_MENU;
    alt[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, alt, sizeof(INPUT));
    SetForegroundWindow(m_window);  // a second refusal is ignored
}

void NativeWindow::destroy() {
    if (m_window) DestroyWindow(m_window);
}

LRESULT CALLBACK NativeWindow::window_proc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<NativeWindow*>(create->lpCreateParams);
        self->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // At the very start of creation: the title bar and borders scale with the dpi.
        enable_non_client_dpi_scaling(window);
    }
    auto* self = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    return self->on_message(message, wparam, lparam);
}

LRESULT NativeWindow::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETMINMAXINFO:
            on_min_max_info(*reinterpret_cast<MINMAXINFO*>(lparam));
            return 0;
        case WM_DPICHANGED:
            on_dpi_changed(LOWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
            return 0;
        case WM_SETTINGCHANGE: {
            // Whatever setting changed: a window that follows the system looks again.
            bool follows_system;
            {
                std::lock_guard lock(m_state_lock);
                follows_system = !m_state.preferred_theme && !m_state.app_theme;
            }
            if (follows_system) apply_theme(false);
            break;
        }
        case WM_CLOSE:
            // Not closed here: the shell decides (and destroys the window).
            raise(ShellEvent::Kind::CloseRequested);
            return 0;
        case WM_DESTROY:
            raise(ShellEvent::Kind::Destroyed);
            return 0;
        case WM_NCDESTROY: {
            HWND window = m_window;
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            m_window = nullptr;
            return DefWindowProcW(window, message, wparam, lparam);
        }
        case WM_SIZE: {
            {
                std::lock_guard lock(m_state_lock);
                m_state.maximized = wparam == SIZE_MAXIMIZED;
            }
            if (wparam != SIZE_MINIMIZED) fit_content();
            ShellEvent event;
            event.kind = ShellEvent::Kind::Resized;
            event.label = m_label;
            event.width = LOWORD(lparam);
            event.height = HIWORD(lparam);
            if (m_notify) m_notify(event);
            return 0;
        }
        case WM_MOVE: {
            if (m_parent_moved) m_parent_moved();
            RECT outer{};
            GetWindowRect(m_window, &outer);
            ShellEvent event;
            event.kind = ShellEvent::Kind::Moved;
            event.label = m_label;
            event.x = outer.left;
            event.y = outer.top;
            if (m_notify) m_notify(event);
            return 0;
        }
        case WM_SETFOCUS:
            if (m_focus_content) m_focus_content();
            raise(ShellEvent::Kind::Focused);
            return 0;
        case WM_KILLFOCUS:
            raise(ShellEvent::Kind::Unfocused);
            return 0;
        case WM_ENTERSIZEMOVE:
            if (m_focus_content) m_focus_content();
            break;
        case WM_SYSCOMMAND: {
            std::lock_guard lock(m_state_lock);
            switch (wparam & 0xFFF0) {
                case SC_MINIMIZE:
                    m_state.minimized = true;
                    break;
                case SC_RESTORE:
                    m_state.minimized = false;
                    break;
                case SC_SCREENSAVE:
                    if (m_state.fullscreen) return 0;
                    break;
                default:
                    break;
            }
            break;
        }
        default:
            if (message == taskbar_created_message()) add_taskbar_button();
            break;
    }
    return DefWindowProcW(m_window, message, wparam, lparam);
}

void NativeWindow::on_min_max_info(MINMAXINFO& info) {
    State state;
    {
        std::lock_guard lock(m_state_lock);
        state = m_state;
    }
    UINT dpi = static_cast<UINT>(std::lround(state.scale_factor * base_dpi));
    if (state.min_size) {
        SIZE outer =
            outer_size_for(static_cast<LONG>(to_device(state.min_size->width, state.scale_factor)),
                           static_cast<LONG>(to_device(state.min_size->height, state.scale_factor)),
                           m_style, m_ex_style, dpi);
        if (state.min_width) info.ptMinTrackSize.x = outer.cx;
        if (state.min_height) info.ptMinTrackSize.y = outer.cy;
    }
    if (state.max_size) {
        SIZE outer =
            outer_size_for(static_cast<LONG>(to_device(state.max_size->width, state.scale_factor)),
                           static_cast<LONG>(to_device(state.max_size->height, state.scale_factor)),
                           m_style, m_ex_style, dpi);
        if (state.max_width) info.ptMaxTrackSize.x = outer.cx;
        if (state.max_height) info.ptMaxTrackSize.y = outer.cy;
    }
}

void NativeWindow::on_dpi_changed(UINT dpi, const RECT& suggested) {
    // 1. Nothing to do when the scale factor is the same.
    double new_scale = scale_factor_of(dpi);
    double old_scale;
    bool keeps_logical_size;
    {
        std::lock_guard lock(m_state_lock);
        old_scale = m_state.scale_factor;
        if (std::fabs(new_scale - old_scale) < DBL_EPSILON) return;
        // 2. Stored; a window neither full-screen nor maximised keeps its logical size.
        m_state.scale_factor = new_scale;
        keeps_logical_size = !m_state.fullscreen && !m_state.maximized;
    }
    RECT client{};
    if (!GetClientRect(m_window, &client)) return;
    DeviceSize inner{static_cast<std::uint32_t>(client.right),
                     static_cast<std::uint32_t>(client.bottom)};
    if (keeps_logical_size) {
        inner =
            to_device(LogicalSize{inner.width / old_scale, inner.height / old_scale}, new_scale);
    }
    // 3. The notification, whose handler may change the size.
    ShellEvent event;
    event.kind = ShellEvent::Kind::ScaleFactorChanged;
    event.label = m_label;
    event.scale_factor = new_scale;
    event.width = inner.width;
    event.height = inner.height;
    if (m_notify) m_notify(event);

    // 4. Placed: at the suggested rectangle from build 22000; before it, the outer rectangle
    //    for the resulting inner size at the suggested top-left corner.
    RECT target = suggested;
    if (!takes_suggested_rect(system().version())) {
        SIZE outer = outer_size_for(static_cast<LONG>(event.width), static_cast<LONG>(event.height),
                                    m_style, m_ex_style, dpi);
        target = RECT{suggested.left, suggested.top, suggested.left + outer.cx,
                      suggested.top + outer.cy};
        // While the user drags the window, the cursor keeps its place across the title bar.
        POINT cursor{};
        RECT current{};
        if ((GetKeyState(VK_LBUTTON) & 0x8000) && GetCursorPos(&cursor) &&
            GetWindowRect(m_window, &current) && current.right > current.left) {
            double across = static_cast<double>(cursor.x - current.left) /
                            static_cast<double>(current.right - current.left);
            LONG left = cursor.x - static_cast<LONG>(std::lround(across * outer.cx));
            target.right += left - target.left;
            target.left = left;
        }
        // Moved towards the suggested monitor until it lies on it.
        HMONITOR wanted = MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(wanted, &info)) {
            for (int step = 0; step < max_nudge_steps &&
                               MonitorFromRect(&target, MONITOR_DEFAULTTONEAREST) != wanted;
                 ++step) {
                LONG dx = target.left < info.rcMonitor.left    ? 1
                          : target.left > info.rcMonitor.right ? -1
                                                               : 0;
                LONG dy = target.top < info.rcMonitor.top      ? 1
                          : target.top > info.rcMonitor.bottom ? -1
                                                               : 0;
                if (dx == 0 && dy == 0) break;
                OffsetRect(&target, dx, dy);
            }
        }
    }
    SetWindowPos(m_window, nullptr, target.left, target.top, target.right - target.left,
                 target.bottom - target.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void NativeWindow::apply_theme(bool force_repaint) {
    System& sys = system();
    WindowsVersion version = sys.version();
    Theme theme = Theme::Light;
    std::optional<Theme> preferred;
    {
        std::lock_guard lock(m_state_lock);
        preferred = m_state.preferred_theme ? m_state.preferred_theme : m_state.app_theme;
    }
    std::optional<std::uint32_t> attribute = dark_mode_attribute(version);
    if (attribute) {
        theme = preferred
                    ? *preferred
                    : system_theme(
                          sys.apps_use_light_theme(),
                          [&] { return sys.should_apps_use_dark_mode(); }, sys.high_contrast());
        // A failure to apply it is ignored.
        sys.set_window_attribute(m_window, *attribute, theme == Theme::Dark ? 1 : 0);
        if (force_repaint) {
            DefWindowProcW(m_window, WM_NCACTIVATE, FALSE, 0);
            DefWindowProcW(m_window, WM_NCACTIVATE, GetActiveWindow() == m_window, 0);
        }
    }
    bool changed;
    {
        std::lock_guard lock(m_state_lock);
        changed = m_state.effective_theme != theme;
        m_state.effective_theme = theme;
    }
    if (changed) {
        ShellEvent event;
        event.kind = ShellEvent::Kind::ThemeChanged;
        event.label = m_label;
        event.theme = theme;
        if (m_notify) m_notify(event);
    }
}

void NativeWindow::add_taskbar_button() {
    ITaskbarList* taskbar = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                                reinterpret_cast<void**>(&taskbar))))
        return;
    if (SUCCEEDED(taskbar->HrInit())) {
        if (m_skip_taskbar)
            taskbar->DeleteTab(m_window);
        else
            taskbar->AddTab(m_window);
    }
    taskbar->Release();
}

void NativeWindow::raise(ShellEvent::Kind kind) {
    ShellEvent event;
    event.kind = kind;
    event.label = m_label;
    if (m_notify) m_notify(event);
}

void NativeWindow::fit_content() {
    if (!m_content || !m_window) return;
    RECT client{};
    GetClientRect(m_window, &client);
    MoveWindow(m_content, 0, 0, client.right, client.bottom, TRUE);
}

}  // namespace shell::win32
