/*
 * Derives drawing and placement choices from version numbers and theme readings handed in by the
 * caller. Apart from the query passed to system_theme(), the answers depend on the arguments
 * alone.
 */
#include "shell/win32/theme_rules.hpp"

namespace shell::win32 {

namespace {
constexpr std::uint32_t first_dark_mode_build = 17763;
constexpr std::uint32_t first_build_with_attribute_20 = 18986;
constexpr std::uint32_t first_build_with_suggested_rect = 22000;
constexpr std::uint32_t attribute_before_18986 = 19;
constexpr std::uint32_t attribute_from_18986 = 20;
}  // namespace

bool supports_dark_mode(WindowsVersion version) {
    // Demands exactly 10.0, whereas takes_suggested_rect() also accepts any higher major version.
    return version.major == 10 && version.minor == 0 && version.build >= first_dark_mode_build;
}

std::optional<std::uint32_t> dark_mode_attribute(WindowsVersion version) {
    if (!supports_dark_mode(version)) return std::nullopt;
    return version.build >= first_build_with_attribute_20 ? attribute_from_18986
                                                          : attribute_before_18986;
}

bool takes_suggested_rect(WindowsVersion version) {
    return version.major > 10 ||
           (version.major == 10 && version.build >= first_build_with_suggested_rect);
}

Theme system_theme(std::optional<std::uint32_t> apps_use_light_theme,
                   const std::function<bool()>& should_apps_use_dark_mode, bool high_contrast) {
    // A readable value decides alone and the query is not called: 0 is dark, 1 or any other number
    // is light. The query must be callable whenever the value is missing.
    bool wants_dark =
        apps_use_light_theme ? *apps_use_light_theme == 0 : should_apps_use_dark_mode();
    return wants_dark && !high_contrast ? Theme::Dark : Theme::Light;
}

}  // namespace shell::win32
