/*
 * Provides an engine whose view is a plain child window that paints its own caption. Creating a
 * view registers the window class, makes the child window and wraps its handle in an object, which
 * stores its own address in the window's user data so that the static window procedure can find it
 * again. Navigation replaces the stored address and the caption, and the next paint draws the new
 * text. A report request arrives as a window message, reaches the object through that stored
 * pointer, and gathers the state of the root window and the view's settings into one line.
 */
#include "shell/win32/stand_in_engine.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "bridge/json_text.hpp"
#include "shell/win32/dpi.hpp"
#include "shell/win32/text.hpp"

namespace shell::win32 {
namespace {

std::string json_string(std::string_view text) {
    return bridge::js_string_literal(text);
}

// Returns a finished JSON value, either a quoted string or the bare word null, so report() inserts
// it without quoting it again. A missing icon, a monochrome icon without a colour bitmap and a
// failed read all end as null.
std::string icon_pixels(HICON icon) {
    if (!icon) return "null";
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return "null";
    std::string result = "null";
    BITMAP bitmap{};
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
        BITMAPINFO header{};
        header.bmiHeader.biSize = sizeof header.bmiHeader;
        header.bmiHeader.biWidth = bitmap.bmWidth;
        // A negative height asks GetDIBits for the top row first; a positive one would deliver the
        // rows bottom-up.
        header.bmiHeader.biHeight = -bitmap.bmHeight;
        header.bmiHeader.biPlanes = 1;
        header.bmiHeader.biBitCount = 32;
        header.bmiHeader.biCompression = BI_RGB;
        // Rows of 32-bit pixels need no padding, so a 16 by 16 icon takes exactly 1024 bytes and
        // becomes 2048 hex digits.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bitmap.bmWidth) *
                                         bitmap.bmHeight * 4);
        HDC dc = GetDC(nullptr);
        int rows = GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight),
                             pixels.data(), &header, DIB_RGB_COLORS);
        ReleaseDC(nullptr, dc);
        if (rows == bitmap.bmHeight) {
            static constexpr char digits[] = "0123456789abcdef";
            result =
                "\"" + std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight) + ":";
            for (std::uint8_t byte : pixels) {
                result += digits[byte >> 4];
                result += digits[byte & 15];
            }
            result += "\"";
        }
    }
    // GetIconInfo creates both bitmaps for the caller, so they are deleted on success and failure
    // alike; otherwise each report would leak GDI objects.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return result;
}

class StandInView final : public EngineView {
public:
    StandInView(HWND view, EngineViewSettings settings)
        : m_view(view), m_settings(std::move(settings)) {
        // Messages sent while CreateWindowExW runs arrive before this point, so window_proc has to
        // cope with a null pointer.
        SetWindowLongPtrW(m_view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~StandInView() override {
        // Cleared first because DestroyWindow sends further messages to window_proc, which must
        // not find an object that is being destroyed.
        SetWindowLongPtrW(m_view, GWLP_USERDATA, 0);
        DestroyWindow(m_view);
    }

    void navigate(const std::string& url) override {
        m_settings.url = url;
        SetWindowTextW(m_view, widen(url).c_str());
        // Changing the caption does not repaint the client area. TRUE erases the background too,
        // so the old address does not show through the new one.
        InvalidateRect(m_view, nullptr, TRUE);
    }
    void evaluate_script(const std::string&) override {}
    void set_bounds(const RECT& bounds) override {
        MoveWindow(m_view, bounds.left, bounds.top, bounds.right - bounds.left,
                   bounds.bottom - bounds.top, TRUE);
    }
    void set_visible(bool visible) override { ShowWindow(m_view, visible ? SW_SHOW : SW_HIDE); }
    void move_focus() override { SetFocus(m_view); }
    void parent_moved() override {}

    void report() const {
        // The title, sizes, limits and icons are those of the top-level window, not of this child.
        HWND top = GetAncestor(m_view, GA_ROOT);
        wchar_t title[256] = {};
        GetWindowTextW(top, title, 256);
        // A client rectangle starts at 0,0, so right and bottom already are its size; the window
        // rectangle is in screen coordinates and needs the subtraction.
        RECT client{};
        GetClientRect(top, &client);
        RECT outer{};
        GetWindowRect(top, &outer);
        // The message is sent directly, without the defaults the system would fill in, so a window
        // procedure that leaves ptMinTrackSize alone is reported as [0,0].
        MINMAXINFO limits{};
        SendMessageW(top, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        auto small_icon = reinterpret_cast<HICON>(SendMessageW(top, WM_GETICON, ICON_SMALL, 0));
        auto big_icon = reinterpret_cast<HICON>(SendMessageW(top, WM_GETICON, ICON_BIG, 0));
        std::string line =
            "report {\"title\":" + json_string(narrow(title)) +
            ",\"dpi\":" + std::to_string(dpi_for_window(top)) + ",\"client\":[" +
            std::to_string(client.right) + "," + std::to_string(client.bottom) + "],\"window\":[" +
            std::to_string(outer.right - outer.left) + "," +
            std::to_string(outer.bottom - outer.top) + "],\"minTrack\":[" +
            std::to_string(limits.ptMinTrackSize.x) + "," +
            std::to_string(limits.ptMinTrackSize.y) + "],\"smallIcon\":" + icon_pixels(small_icon) +
            ",\"bigIcon\":" + icon_pixels(big_icon) + ",\"url\":" + json_string(m_settings.url) +
            ",\"scripts\":" + std::to_string(m_settings.scripts.size()) +
            ",\"browserArguments\":" + json_string(m_settings.browser_arguments) +
            ",\"dataFolder\":" +
            (m_settings.data_folder ? json_string(narrow(m_settings.data_folder->wstring()))
                                    : std::string("null")) +
            "}\n";
        std::fputs(line.c_str(), stderr);
        // Flushed before window_proc returns, so a sender waiting in SendMessage can count on the
        // line having been written.
        std::fflush(stderr);
    }

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        // The system hands out the same number for the same string to every process in the
        // session. It is known only at run time, so it cannot be a case label.
        static const UINT report_message = RegisterWindowMessageW(stand_in_report_message);
        auto* self = reinterpret_cast<StandInView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == report_message && self) {
            self->report();
            // Tells the sender that the report was handled, since DefWindowProcW answers 0 to a
            // registered message.
            return 1;
        }
        if (message == WM_PAINT) {
            // BeginPaint also marks the window as painted; without it the system would keep
            // sending WM_PAINT.
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            RECT area{};
            GetClientRect(window, &area);
            wchar_t text[1024] = {};
            // Cuts a long address to 1023 characters for drawing only; the report takes the full
            // one from m_settings.
            GetWindowTextW(window, text, 1024);
            DrawTextW(dc, text, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            EndPaint(window, &paint);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

private:
    HWND m_view;
    EngineViewSettings m_settings;
};

class StandInEngine final : public Engine {
public:
    std::string_view name() const override { return "stand-in"; }
    bool available() override { return engine_loader_loadable(); }

    base::Result<std::unique_ptr<EngineView>> create_view(HWND container,
                                                          const EngineViewSettings& settings,
                                                          EngineViewHooks hooks) override {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &StandInView::window_proc;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        window_class.lpszClassName = stand_in_view_class;
        RegisterClassExW(&window_class);  // already registered by an earlier view: fine

        // The size is read once here. A child window does not follow its parent's size by itself,
        // so later changes must come through set_bounds().
        RECT bounds{};
        GetClientRect(container, &bounds);
        HWND view = CreateWindowExW(0, stand_in_view_class, widen(settings.url).c_str(),
                                    WS_CHILD | WS_VISIBLE, 0, 0, bounds.right, bounds.bottom,
                                    container, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!view) return base::unexpected("failed to create webview: " + last_error_text());
        // The engine keeps one set of hooks: a new view replaces the previous one's, while a
        // failed creation leaves them as they were.
        m_hooks = std::move(hooks);
        auto created = std::make_unique<StandInView>(view, settings);
        // Runs before the caller has received the view, so the hook cannot rely on having it yet.
        if (m_hooks.on_load_started) m_hooks.on_load_started(settings.url);
        return std::unique_ptr<EngineView>(std::move(created));
    }

private:
    EngineViewHooks m_hooks;
};

}  // namespace

std::unique_ptr<Engine> make_stand_in_engine() {
    return std::make_unique<StandInEngine>();
}

}  // namespace shell::win32
