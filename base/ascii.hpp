#pragma once

// ASCII character classes and case mapping, as the Infra Standard defines them
// (https://infra.spec.whatwg.org/#ascii-code-point). Every layer that compares or lowercases
// protocol text (schemes, hosts, header names, MIME types, patterns) uses these, and nothing
// here looks at a locale.

#include <algorithm>
#include <string>
#include <string_view>

namespace base {

constexpr bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_ascii_alphanumeric(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr bool is_ascii_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char to_ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// https://infra.spec.whatwg.org/#ascii-lowercase
inline std::string ascii_lowercase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = to_ascii_lower(c);
    return result;
}

// https://infra.spec.whatwg.org/#ascii-case-insensitive
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return to_ascii_lower(x) == to_ascii_lower(y);
           });
}

}  // namespace base
