#pragma once

// The native window on Windows: a top-level window of the shell's class, sized in device pixels
// from the record's logical sizes at the window's dpi, holding its minimum and maximum through
// WM_GETMINMAXINFO, following scaling changes (WM_DPICHANGED) and the system's light or dark
// mode (WM_SETTINGCHANGE), with the window icon from RGBA pixels. A close request does not close
// it: it raises CloseRequested and the shell decides.

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "shell/shell.hpp"
#include "shell/window_geometry.hpp"
#include "shell/window_record.hpp"

namespace shell::win32 {

inline constexpr wchar_t window_class_name[] = L"VantrelWindow";

class NativeWindow {
public:
    // Every notification, as the shell's event for this window's label. ScaleFactorChanged
    // carries the proposed inner size, which the handler may change.
    using Notify = std::function<void(ShellEvent& event)>;

    struct Options {
        const WindowRecord* record = nullptr;
        std::optional<Theme> app_theme;
        HICON icon = nullptr;  // the small icon; the window does not own it
        Notify notify;
    };

    static base::Result<std::unique_ptr<NativeWindow>> create(Options options);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    HWND handle() const { return m_window; }
    double scale_factor() const;
    Theme effective_theme() const;

    // Where the web view's container goes, and whom focus is handed to.
    void set_content(HWND content, std::function<void()> focus_content,
                     std::function<void()> parent_moved);
    // The shell's focus request: only a visible, not minimised, not foreground window is
    // brought to the front (with one synthetic Alt press if the system refuses at first).
    void focus();
    // Destroys the native window (WM_DESTROY raises Destroyed).
    void destroy();

private:
    NativeWindow() = default;
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
    void on_min_max_info(MINMAXINFO& info);
    void on_dpi_changed(UINT dpi, const RECT& suggested);
    void apply_theme(bool force_repaint);
    void add_taskbar_button();
    void raise(ShellEvent::Kind kind);
    void fit_content();

    struct State {
        double scale_factor = 1.0;
        bool maximized = false;
        bool minimized = false;
        bool fullscreen = false;
        std::optional<Theme> preferred_theme;
        std::optional<Theme> app_theme;
        Theme effective_theme = Theme::Light;
        std::optional<LogicalSize> min_size;  // a missing dimension is 0
        bool min_width = false, min_height = false;
        std::optional<LogicalSize> max_size;
        bool max_width = false, max_height = false;
    };

    HWND m_window = nullptr;
    DWORD m_style = 0;
    DWORD m_ex_style = 0;
    std::string m_label;
    bool m_skip_taskbar = false;
    Notify m_notify;
    HWND m_content = nullptr;
    std::function<void()> m_focus_content;
    std::function<void()> m_parent_moved;
    // Read and written by the window procedure and by the shell's operations; never held while
    // calling back into the shell.
    mutable std::mutex m_state_lock;
    State m_state;
};

}  // namespace shell::win32
