#pragma once

// The Windows rules for the frame's light or dark drawing and for placing a window after a
// scaling change, by the version the system reports. Pure: tested without a window.

#include <cstdint>
#include <functional>
#include <optional>

#include "shell/window_record.hpp"

namespace shell::win32 {

struct WindowsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
};

// Dark-mode drawing for windows exists from 10.0 build 17763 (Windows 11 reports 10.0 as well).
bool supports_dark_mode(WindowsVersion version);

// DWMWA_USE_IMMERSIVE_DARK_MODE: 20 from build 18986, 19 on builds 17763 to 18985; none where
// dark-mode drawing does not exist.
std::optional<std::uint32_t> dark_mode_attribute(WindowsVersion version);

// From build 22000 a window moves to the rectangle that the system suggests on a scaling change.
bool takes_suggested_rect(WindowsVersion version);

// The system's preference: "AppsUseLightTheme" 0 means dark; when the value cannot be read the
// system's own query decides. High contrast keeps the light theme.
Theme system_theme(std::optional<std::uint32_t> apps_use_light_theme,
                   const std::function<bool()>& should_apps_use_dark_mode, bool high_contrast);

}  // namespace shell::win32
