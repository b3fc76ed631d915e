#include "url/url.hpp"

#include <string>

namespace url {

namespace {

// https://url.spec.whatwg.org/#url-path-serializer
std::string serialize_path(const URL& url) {
    // 1. If url has an opaque path, then return url's path.
    if (url.has_opaque_path()) return std::get<std::string>(url.path);
    // 2-3. Otherwise, "/" followed by each segment.
    std::string output;
    for (const std::string& segment : std::get<std::vector<std::string>>(url.path)) {
        output += '/';
        output += segment;
    }
    return output;
}

}  // namespace

// https://url.spec.whatwg.org/#special-scheme
bool is_special_scheme(std::string_view scheme) {
    switch (scheme.size()) {
        case 2:
            return scheme == "ws";
        case 3:
            return scheme == "ftp" || scheme == "wss";
        case 4:
            return scheme == "http" || scheme == "file";
        case 5:
            return scheme == "https";
        default:
            return false;
    }
}

// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "ftp") return 21;
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return std::nullopt;
}

bool URL::is_special() const {
    return is_special_scheme(scheme);
}

// https://url.spec.whatwg.org/#concept-url-serializer
std::string URL::serialize(bool exclude_fragment) const {
    // 1. Let output be url's scheme and ':' concatenated.
    std::string output = scheme;
    output += ':';
    // 2. If url's host is non-null:
    if (host) {
        // 1. Append "//" to output.
        output += "//";
        // 2. If url includes credentials: username, then ':' and password when it is not
        //    empty, then '@'.
        if (includes_credentials()) {
            output += username;
            if (!password.empty()) {
                output += ':';
                output += password;
            }
            output += '@';
        }
        // 3. Append url's host, serialized, to output.
        output += serialize_host(*host);
        // 4. If url's port is non-null, append ':' followed by url's port, serialized.
        if (port) {
            output += ':';
            output += std::to_string(*port);
        }
    }
    // 3. If url's host is null, url does not have an opaque path, url's path's size is greater
    //    than 1, and url's path[0] is the empty string, then append "/." to output.
    if (!host && !has_opaque_path()) {
        const auto& segments = std::get<std::vector<std::string>>(path);
        if (segments.size() > 1 && segments[0].empty()) output += "/.";
    }
    // 4. Append the result of URL path serializing url to output.
    output += serialize_path(*this);
    // 5. If url's query is non-null, append '?', followed by url's query, to output.
    if (query) {
        output += '?';
        output += *query;
    }
    // 6. If exclude fragment is false and url's fragment is non-null, append '#' and it.
    if (!exclude_fragment && fragment) {
        output += '#';
        output += *fragment;
    }
    // 7. Return output.
    return output;
}

// https://url.spec.whatwg.org/#concept-url-origin
Origin URL::origin() const {
    // "blob": the origin of the URL its path holds, when that is an http(s) URL.
    if (scheme == "blob") {
        auto path_url = parse(serialize_path(*this));
        if (path_url && (path_url->scheme == "http" || path_url->scheme == "https")) {
            return path_url->origin();
        }
        return Origin::opaque();
    }
    // "ftp", "http", "https", "ws", "wss": the tuple (scheme, host, port, null).
    if (scheme != "file" && is_special_scheme(scheme)) {
        return Origin::tuple(scheme, host ? *host : Host{EmptyHost{}}, port);
    }
    // "file" is left to the implementation: every file URL gets a new opaque origin here.
    // Any other scheme: a new opaque origin.
    return Origin::opaque();
}

// https://url.spec.whatwg.org/#dom-url-host
std::string URL::host_string() const {
    // 1-2. If url's host is null, return the empty string.
    if (!host) return {};
    // 3. If url's port is null, return url's host, serialized.
    if (!port) return serialize_host(*host);
    // 4. Return url's host, serialized, followed by ':' and url's port, serialized.
    return serialize_host(*host) + ':' + std::to_string(*port);
}

// https://url.spec.whatwg.org/#dom-url-hostname
std::string URL::hostname() const {
    return host ? serialize_host(*host) : std::string();
}

// https://url.spec.whatwg.org/#dom-url-port
std::string URL::port_string() const {
    return port ? std::to_string(*port) : std::string();
}

// https://url.spec.whatwg.org/#dom-url-pathname
std::string URL::pathname() const {
    return serialize_path(*this);
}

// https://url.spec.whatwg.org/#dom-url-search
std::string URL::search() const {
    if (!query || query->empty()) return {};
    return '?' + *query;
}

// https://url.spec.whatwg.org/#dom-url-hash
std::string URL::hash() const {
    if (!fragment || fragment->empty()) return {};
    return '#' + *fragment;
}

}  // namespace url
