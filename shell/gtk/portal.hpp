#pragma once

// The XDG desktop portal's bus name and object path, which every portal interface the shell
// calls (Settings for the appearance, OpenURI for links to other applications) lives under.

namespace shell {

inline constexpr const char* k_portal_name = "org.freedesktop.portal.Desktop";
inline constexpr const char* k_portal_path = "/org/freedesktop/portal/desktop";

}  // namespace shell
