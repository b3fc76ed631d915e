#pragma once

// Display scaling on Windows: the process's awareness mode and the dpi of a window or monitor.
// Functions that older systems lack are looked up at run time, with the fallbacks in order.

#include <windows.h>

#include <cstdint>

namespace shell::win32 {

constexpr std::uint32_t base_dpi = 96;

enum class DpiAwareness { PerMonitorV2, PerMonitor, PerMonitorShcore, System, Unchanged };

// Asks for per-monitor awareness, version 2; if the system refuses, version 1; where that way
// of asking does not exist, shcore's per-monitor request; where that does not exist either, the
// system-wide request. Returns what was granted. Once, before any window exists.
DpiAwareness set_process_dpi_awareness();

// At the very start of a window's creation (WM_NCCREATE): where the system offers it, the
// non-client area is scaled with the window's dpi.
void enable_non_client_dpi_scaling(HWND window);

std::uint32_t dpi_for_window(HWND window);
std::uint32_t primary_monitor_dpi();

// The outer size for a client area of `width` by `height` with these styles at `dpi`.
SIZE outer_size_for(LONG width, LONG height, DWORD style, DWORD ex_style, std::uint32_t dpi);

inline double scale_factor_of(std::uint32_t dpi) {
    return static_cast<double>(dpi) / base_dpi;
}

}  // namespace shell::win32
