#pragma once

// Answers a request on the application scheme from the asset table.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/asset_table.hpp"

namespace shell {

struct SchemeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The asset path a request URL names: the part after the canonical prefix up to "?" or "#",
// one trailing "/" dropped, percent-decoded, one leading "/" dropped; empty means "index.html".
std::string asset_path_of(std::string_view request_url);

// `window_origin` is the serialised origin of the window's page, sent back as the allowed origin.
SchemeResponse serve_asset(std::string_view request_url, const AssetTable& assets,
                           std::string_view window_origin);

}  // namespace shell
