#pragma once

// Names shared with the page-side bridge scripts. Both sides must agree on every one of them.

#include <string_view>

namespace bridge {

inline constexpr std::string_view k_ipc_scheme = "ipc";
inline constexpr std::string_view k_application_scheme = "oriel";
// The script-message handler the post-message shim posts to (window.webkit.messageHandlers.ipc).
inline constexpr std::string_view k_script_message_handler = "ipc";

inline constexpr std::string_view k_header_prefix = "Oriel";
inline constexpr std::string_view k_callback_header = "Oriel-Callback";
inline constexpr std::string_view k_error_header = "Oriel-Error";
inline constexpr std::string_view k_invoke_key_header = "Oriel-Invoke-Key";
inline constexpr std::string_view k_response_header = "Oriel-Response";
inline constexpr std::string_view k_channel_id_header = "Oriel-Channel-Id";

inline constexpr std::string_view k_plugin_prefix = "plugin:";
inline constexpr std::string_view k_channel_plugin = "__ORIEL_CHANNEL__";
inline constexpr std::string_view k_channel_fetch = "fetch";
inline constexpr std::string_view k_channel_fetch_command = "plugin:__ORIEL_CHANNEL__|fetch";

inline constexpr std::string_view k_invoke_key_member = "__ORIEL_INVOKE_KEY__";
inline constexpr std::string_view k_bridge_object = "window.__ORIEL_BRIDGE__";

// The built-in command families, in registration order; the channel plugin comes after them.
inline constexpr std::string_view k_builtin_families[] = {"path", "event",     "window", "webview",
                                                          "app",  "resources", "image",  "menu"};

}  // namespace bridge
