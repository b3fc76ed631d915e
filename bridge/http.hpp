#pragma once

// Plain request and response records of the "ipc" scheme. The web-view glue fills an
// HttpRequest from the engine's request on the first line that touches it and turns an
// HttpResponse back into the engine's response; nothing here knows the engine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bridge {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string uri;  // e.g. "ipc://localhost/plugin%3Awindow%7Cset_title"
    HeaderList headers;
    std::string body;
    // The body is longer than the limit of one call (bridge/limits.hpp): it was not read, and the
    // call is refused.
    bool body_over_limit = false;
};

struct HttpResponse {
    int status = 200;
    HeaderList headers;  // "Content-Type" is one of them
    std::string body;

    // The first header of that name (compared case-insensitively), if any.
    std::optional<std::string_view> header(std::string_view name) const;
};

// ASCII case-insensitive comparison, as header names are compared.
bool header_name_equals(std::string_view a, std::string_view b);
// The first header of that name in the list (case-insensitive), if any.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

// Tab, or 0x20 to 0x7E: the bytes a header value must consist of to be read as text.
bool is_visible_ascii(std::string_view value);

// An unsigned 32-bit decimal number: digits with one optional leading "+", at most 4294967295.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// https://httpwg.org/specs/rfc9110.html#tokens
bool is_http_token(std::string_view text);

}  // namespace bridge
