#include "bridge/mime_type.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "bridge/http.hpp"

namespace bridge {

namespace {

// https://fetch.spec.whatwg.org/#http-whitespace
bool is_http_whitespace(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

}  // namespace

std::optional<std::string> parse_mime_type_essence(std::string_view input) {
    // 1. Remove any leading and trailing HTTP whitespace from input.
    while (!input.empty() && is_http_whitespace(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_http_whitespace(input.back())) input.remove_suffix(1);
    // 2.-3. Collect a sequence of code points that are not "/": type.
    auto slash = input.find('/');
    std::string_view type = input.substr(0, slash);
    // 4. If type is empty or does not solely contain HTTP token code points, return failure.
    if (!is_http_token(type)) return std::nullopt;
    // 5. If position is past the end of input, return failure.
    if (slash == std::string_view::npos) return std::nullopt;
    // 6. Advance position by 1 (skips "/").
    std::string_view rest = input.substr(slash + 1);
    // 7. Collect a sequence of code points that are not ";": subtype.
    std::string_view subtype = rest.substr(0, rest.find(';'));
    // 8. Remove any trailing HTTP whitespace from subtype.
    while (!subtype.empty() && is_http_whitespace(subtype.back())) subtype.remove_suffix(1);
    // 9. If subtype is empty or does not solely contain HTTP token code points, return failure.
    if (!is_http_token(subtype)) return std::nullopt;
    // 10. The MIME type's type and subtype are their ASCII lowercase.
    return base::ascii_lowercase(type) + "/" + base::ascii_lowercase(subtype);
}

}  // namespace bridge
