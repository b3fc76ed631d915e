#pragma once

// The page side of the bridge: the scripts that every page gets at document start, before its own
// scripts run. The scripts are real .js files compiled into the program; values from the shell go
// in only as JSON literals (see bridge/json_text.hpp). Nothing here touches GTK or WebKit: the web
// view turns each UserScript into a WebKitUserScript injected at document start.

#include <string>
#include <string_view>
#include <vector>

namespace bridge {

// The operating-system name that the page scripts report on this build. Pass it to
// render_transport_script; the bridge script's convertFileSrc uses it too, so the transport's
// URLs and the page's agree. The path family's page data holds this system's path separator
// and the delimiter of path lists.
#ifdef _WIN32
inline constexpr std::string_view k_reported_os_name = "windows";
inline constexpr std::string_view k_path_separator = "\\";
inline constexpr std::string_view k_path_delimiter = ";";
#else
inline constexpr std::string_view k_reported_os_name = "linux";
inline constexpr std::string_view k_path_separator = "/";
inline constexpr std::string_view k_path_delimiter = ":";
#endif

struct UserScript {
    enum class Frames { All, Top };
    std::string source;
    Frames frames;
};

// The transport script with the run's invoke key, reported system name and channel fetch command
// in its closure. Rendered once per run (the application builder does this).
std::string render_transport_script(std::string_view invoke_key, std::string_view os_name,
                                    std::string_view channel_fetch_command);

// Everything the web view installs at document start, in order: the post-message shim (all
// frames), then the in-shell flag, the rendered transport, the metadata with the two labels and
// the bridge proper (top frame), then the page scripts of the families in `family_names`, in that
// order (top frame; a family without a page script contributes nothing; the path family's is
// called with this build's separators). `freeze_prototype`
// freezes Object.prototype before the bridge is built; it is off in this program.
std::vector<UserScript> compose_page_scripts(std::string_view rendered_transport,
                                             std::string_view window_label,
                                             std::string_view webview_label,
                                             const std::vector<std::string>& family_names,
                                             bool freeze_prototype);

}  // namespace bridge
