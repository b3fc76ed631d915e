/*
 * Small lookups and checks on headers, used while decoding calls. A lookup ignores ASCII case,
 * takes the first match and returns a view into the header list, so the list must outlive the
 * result unchanged. The value checks only accept or reject text and keep no state.
 */
#include "bridge/http.hpp"

#include <algorithm>

#include "base/ascii.hpp"

namespace bridge {

bool header_name_equals(std::string_view a, std::string_view b) {
    return base::equals_ignoring_ascii_case(a, b);
}

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (header_name_equals(key, name)) return std::string_view(value);
    return std::nullopt;
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
    return find_header(headers, name);
}

bool is_visible_ascii(std::string_view value) {
    return std::all_of(value.begin(), value.end(),
                       [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps the 64-bit value from overflowing however long the text
        // is: 4294967296 fails at its last digit, when 429496729 * 10 + 6 passes the limit.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool is_http_token(std::string_view text) {
    constexpr std::string_view k_specials = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               k_specials.find(c) != std::string_view::npos;
    });
}

}  // namespace bridge
