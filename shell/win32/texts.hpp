#pragma once

// The texts the Win32 shell shows or reports.

#include <string_view>

namespace shell::win32::texts {

// The engine vendor's download page, shown (and opened) by the missing-engine dialog.
inline constexpr std::string_view engine_download_url =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

inline constexpr std::string_view missing_engine_title = "Error";
inline constexpr std::string_view missing_engine_first_line = "Could not find the WebView2 Runtime.";
inline constexpr std::string_view missing_engine_download_lead =
    "Make sure it is installed or download it from ";
inline constexpr std::string_view missing_engine_other_account =
    "You may have it installed on another user account, but it is not available for this one.";

// What creating a web view fails with when no engine is available.
inline constexpr std::string_view engine_not_found =
    "Could not find the webview runtime, make sure it is installed";

inline constexpr std::string_view no_engine_configured = "no web-view engine is configured";

}  // namespace shell::win32::texts
