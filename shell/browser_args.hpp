#pragma once

// The engine's browser-argument string and the proxy it names. The string is kept as a value
// (it is what the record asks for); on this engine its meaning is applied through WebKit's own
// settings: autoplay through the website policies, the proxy through the network proxy settings.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/window_record.hpp"

namespace shell {

inline constexpr std::string_view k_browser_args_features =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
inline constexpr std::string_view k_browser_args_autoplay =
    " --autoplay-policy=no-user-gesture-required";

struct ProxyConfig {
    enum class Kind { Http, Socks5 };
    Kind kind = Kind::Http;
    std::string host;  // an IPv6 address keeps its brackets
    std::string port;  // empty when the URL has none (a default port is none)

    // The proxy as a URL for the engine's proxy settings.
    std::string to_url() const;
};

// The record's proxy, or none; "Invalid proxy url" for a scheme other than http or socks5.
base::Result<std::optional<ProxyConfig>> proxy_from_record(const WindowRecord& record);

// The default argument string, or the record's own `additionalBrowserArgs` unchanged.
base::Result<std::string> browser_argument_string(const WindowRecord& record);

// Whether the arguments in force let media play without a user gesture.
bool autoplay_without_gesture(const WindowRecord& record);

}  // namespace shell
