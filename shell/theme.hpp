#pragma once

// Which theme the window's frame and page use.

#include <optional>

#include "shell/window_record.hpp"

namespace shell {

// What the desktop reports: the XDG appearance settings.
struct SystemAppearance {
    bool prefers_dark = false;
    bool high_contrast = false;
    bool operator==(const SystemAppearance&) const = default;
};

// A theme set for the window wins, then one set for the application; otherwise the system's
// preference, where high contrast keeps the light theme.
Theme effective_theme(std::optional<Theme> window_theme, std::optional<Theme> app_theme,
                      SystemAppearance system);

}  // namespace shell
