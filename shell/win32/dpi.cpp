/*
 * Sets the process's dpi awareness and answers dpi and frame-size questions, resolving newer
 * system functions by name so that the program still starts where they are absent. The queries
 * keep each looked-up pointer in a function-local static, so the lookup happens once, and fall
 * back to older calls when it is null or the call fails.
 */
#include "shell/win32/dpi.hpp"

#include <shellscalingapi.h>

#include "shell/win32/system_function.hpp"

namespace shell::win32 {
namespace {

// The last resort of both dpi queries. A null window gives the whole screen's device context, and
// any failure gives base_dpi, so a scale factor computed from the result is never zero.
std::uint32_t device_caps_dpi(HWND window) {
    HDC dc = GetDC(window);
    if (!dc) return base_dpi;
    int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(window, dc);
    return dpi > 0 ? static_cast<std::uint32_t>(dpi) : base_dpi;
}

}  // namespace

DpiAwareness set_process_dpi_awareness() {
    using SetContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    using SetAwarenessFn = HRESULT(WINAPI*)(PROCESS_DPI_AWARENESS);
    using SetAwareFn = BOOL(WINAPI*)();
    if (auto set_context =
            system_function<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
            return DpiAwareness::PerMonitorV2;
        if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return DpiAwareness::PerMonitor;
        // Where this function exists its refusal is final: the older calls below are not tried. It
        // refuses, for example, when the awareness was already set.
        return DpiAwareness::Unchanged;
    }
    if (auto set_awareness =
            system_function<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
        if (SUCCEEDED(set_awareness(PROCESS_PER_MONITOR_DPI_AWARE)))
            return DpiAwareness::PerMonitorShcore;
        return DpiAwareness::Unchanged;
    }
    if (auto set_aware = system_function<SetAwareFn>(L"user32.dll", "SetProcessDPIAware")) {
        if (set_aware()) return DpiAwareness::System;
    }
    return DpiAwareness::Unchanged;
}

void enable_non_client_dpi_scaling(HWND window) {
    using EnableFn = BOOL(WINAPI*)(HWND);
    static auto enable = system_function<EnableFn>(L"user32.dll", "EnableNonClientDpiScaling");
    if (enable) enable(window);
}

std::uint32_t dpi_for_window(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static auto get_dpi = system_function<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
    if (get_dpi) {
        // Zero is how GetDpiForWindow reports an invalid window, so it goes on to the fallback.
        UINT dpi = get_dpi(window);
        if (dpi > 0) return dpi;
    }
    return device_caps_dpi(window);
}

std::uint32_t primary_monitor_dpi() {
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
    static auto get_dpi = system_function<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (get_dpi && primary) {
        UINT x = 0, y = 0;
        if (SUCCEEDED(get_dpi(primary, MDT_EFFECTIVE_DPI, &x, &y)) && x > 0) return x;
    }
    return device_caps_dpi(nullptr);
}

SIZE outer_size_for(LONG width, LONG height, DWORD style, DWORD ex_style, std::uint32_t dpi) {
    using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static auto adjust_for_dpi =
        system_function<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
    RECT rect{0, 0, width, height};
    // The rectangle starts at the origin, so the frame pushes left and top below zero, and the
    // size is the difference of the edges. If a frame adds 8 at the left, right and bottom and 31
    // at the top, 800 by 600 becomes (-8, -31, 808, 608), which is 816 by 639. FALSE means the
    // window has no menu bar.
    bool adjusted = adjust_for_dpi && adjust_for_dpi(&rect, style, FALSE, ex_style, dpi);
    if (!adjusted) AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace shell::win32
