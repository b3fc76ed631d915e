#include "bridge/ipc_request.hpp"

#include "bridge/json_text.hpp"
#include "bridge/mime_type.hpp"
#include "bridge/names.hpp"
#include "bridge/texts.hpp"

namespace bridge {

namespace {

constexpr std::string_view k_json_type = "application/json";
constexpr std::string_view k_octet_stream_type = "application/octet-stream";

// A callback or error identifier header: present, visible ASCII, a decimal u32.
base::Result<std::uint32_t> read_id_header(const HeaderList& headers, std::string_view name,
                                           std::string_view what) {
    auto value = find_header(headers, name);
    if (!value) return base::unexpected(texts::missing_header(name));
    if (!is_visible_ascii(*value)) return base::unexpected(texts::header_not_string(what));
    auto id = parse_u32_decimal(*value);
    if (!id) return base::unexpected(texts::header_not_numeric(what));
    return *id;
}

}  // namespace

std::string command_name_from_uri(std::string_view uri) {
    auto scheme_end = uri.find("://");
    std::size_t authority_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    auto authority_end = uri.find_first_of("/?#", authority_start);
    if (authority_end == std::string_view::npos || uri[authority_end] != '/') return {};
    std::string_view path = uri.substr(authority_end + 1);
    path = path.substr(0, path.find_first_of("?#"));
    return url::percent_decode_utf8_lossy(path);
}

// Decoding a POST on the "ipc" scheme, in the order the header gives; the first failure ends
// the request.
base::Result<CallRequest> decode_ipc_post(HttpRequest request) {
    CallRequest call;
    const HeaderList& headers = request.headers;

    // Command name: the URL path without its leading "/", percent-decoded (lossy UTF-8).
    call.command = command_name_from_uri(request.uri);

    // Content type: visible ASCII must parse as a MIME type; absent or other bytes mean
    // raw bytes.
    std::string essence(k_octet_stream_type);
    if (auto content_type = find_header(headers, "Content-Type");
        content_type && is_visible_ascii(*content_type)) {
        auto parsed = parse_mime_type_essence(*content_type);
        if (!parsed) return base::unexpected(std::string(texts::k_unknown_content_type));
        essence = std::move(*parsed);
    }

    // Invoke key.
    auto key = find_header(headers, k_invoke_key_header);
    if (!key) return base::unexpected(texts::missing_header(k_invoke_key_header));
    if (!is_visible_ascii(*key)) return base::unexpected(texts::header_not_string("invoke key"));
    call.invoke_key = std::string(*key);

    // Origin: an absolute URL ("null", an opaque origin's serialisation, is none).
    auto origin = find_header(headers, "Origin");
    if (!origin) return base::unexpected(std::string(texts::k_missing_origin));
    if (!is_visible_ascii(*origin))
        return base::unexpected(std::string(texts::k_origin_not_string));
    auto origin_url = url::parse(*origin);
    if (!origin_url) return base::unexpected(std::string(texts::k_origin_not_url));
    call.origin = std::move(*origin_url);

    // Callback identifier.
    auto callback = read_id_header(headers, k_callback_header, "callback");
    if (!callback) return base::unexpected(callback.error());
    call.callback = *callback;

    // Error identifier.
    auto error = read_id_header(headers, k_error_header, "error");
    if (!error) return base::unexpected(error.error());
    call.error = *error;

    // Body: raw bytes, or JSON validated in place.
    if (essence == k_octet_stream_type) {
        call.body = Body::raw(std::move(request.body));
    } else if (essence == k_json_type) {
        std::string text = std::move(request.body);
        if (text.empty()) {
            text = "{}";
        } else {
            // Room for the reader's padding lets it read the text in place.
            text.reserve(text.size() + json_padding());
            if (auto failure = json_error(text)) return base::unexpected(std::move(*failure));
        }
        call.body = Body::json(std::move(text));
    } else {
        return base::unexpected(texts::content_type_not_implemented(essence));
    }

    // The call keeps every request header.
    call.headers = std::move(request.headers);
    return call;
}

void add_cors_headers(HttpResponse& response) {
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    response.headers.emplace_back("Access-Control-Expose-Headers", std::string(k_response_header));
}

HttpResponse plain_text_response(int status, std::string_view text) {
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", "text/plain");
    add_cors_headers(response);
    response.body = std::string(text);
    return response;
}

HttpResponse options_response() {
    HttpResponse response;
    response.status = 200;
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    // The engine may keep this answer for a while instead of asking before every call.
    response.headers.emplace_back("Access-Control-Max-Age", "600");
    add_cors_headers(response);
    return response;
}

}  // namespace bridge
