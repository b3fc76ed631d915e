#pragma once

// The rule that turns a window record's `url` into the address its web view opens.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/names.hpp"
#include "shell/window_record.hpp"
#include "url/url.hpp"

namespace shell {

// The web view serves the application's own assets on the application scheme
// (bridge::k_application_scheme). Its URLs are oriel://localhost/<path>; this is their
// canonical prefix.
inline constexpr std::string_view k_app_scheme_prefix = "oriel://localhost";
static_assert(k_app_scheme_prefix.starts_with(bridge::k_application_scheme) &&
              k_app_scheme_prefix.substr(bridge::k_application_scheme.size()).starts_with("://"));

// The base for application-relative paths when no front-end location is configured. On this
// platform the application scheme is reached directly, so `use_https` makes no difference.
std::string builtin_app_url(bool use_https);

base::Result<url::URL> resolve_page_address(const WebviewUrl& address,
                                            const std::optional<url::URL>& frontend_location,
                                            bool use_https);

}  // namespace shell
