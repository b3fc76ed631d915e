/*
 * Picks a theme from its three arguments alone, so callers must ask again whenever one of them
 * changes.
 */
#include "shell/theme.hpp"

namespace shell {

Theme effective_theme(std::optional<Theme> window_theme, std::optional<Theme> app_theme,
                      SystemAppearance system) {
    if (window_theme) return *window_theme;
    if (app_theme) return *app_theme;
    return system.prefers_dark && !system.high_contrast ? Theme::Dark : Theme::Light;
}

}  // namespace shell
