/*
 * Turns a request URL into an asset path and answers with the asset found, trying ever more
 * general names.
 */
#include "shell/asset_response.hpp"

#include "shell/page_address.hpp"
#include "shell/texts.hpp"
#include "url/url.hpp"

namespace shell {

std::string asset_path_of(std::string_view request_url) {
    std::string_view target = request_url.substr(0, request_url.find_first_of("?#"));
    std::string_view path;
    // A URL without the prefix leaves the path empty and so ends up as "index.html".
    if (target.starts_with(k_app_scheme_prefix)) path = target.substr(k_app_scheme_prefix.size());
    // The trailing "/" goes before decoding and the leading one after it, so an encoded "%2F" is
    // dropped at the front but kept at the end.
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = url::percent_decode_utf8_lossy(path);
    if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
    if (decoded.empty()) decoded = "index.html";
    return decoded;
}

SchemeResponse serve_asset(std::string_view request_url, const AssetTable& assets,
                           std::string_view window_origin) {
    std::string path = asset_path_of(request_url);
    const Asset* asset = assets.find(path);
    // For "docs" the order is "docs", "docs.html", "docs/index.html", then "index.html". The last
    // lets unknown paths load the main page, so the 500 reply needs a table without "index.html".
    if (!asset) asset = assets.find(path + ".html");
    if (!asset) asset = assets.find(path + "/index.html");
    if (!asset) asset = assets.find("index.html");

    SchemeResponse response;
    if (!asset) {
        response.status = 500;
        response.headers = {{"Content-Type", "text/plain"},
                            {"Access-Control-Allow-Origin", std::string(window_origin)}};
        response.body = std::string(texts::k_asset_not_found_prefix) + path;
        return response;
    }
    response.headers = {{"Content-Type", asset->mime_type},
                        {"Access-Control-Allow-Origin", std::string(window_origin)}};
    response.body = std::string(asset->bytes);
    return response;
}

}  // namespace shell
