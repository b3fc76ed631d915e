#pragma once

// Percent-encoding and decoding, and the code-point classes the URL parser tests.
// https://url.spec.whatwg.org/#percent-encoded-bytes

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace url {

// A set of ASCII bytes to encode; every byte from 0x7F up is always encoded, as every
// percent-encode set of the standard contains the C0 control percent-encode set.
class PercentEncodeSet {
public:
    constexpr bool contains(unsigned char byte) const {
        return byte >= 0x7F || ((m_bits[byte >> 6] >> (byte & 63)) & 1U) != 0;
    }
    // A copy of this set with every byte of `bytes` added.
    constexpr PercentEncodeSet with(std::string_view bytes) const {
        PercentEncodeSet result = *this;
        for (char c : bytes) {
            auto byte = static_cast<unsigned char>(c);
            result.m_bits[byte >> 6] |= std::uint64_t{1} << (byte & 63);
        }
        return result;
    }
    static constexpr PercentEncodeSet c0_control() {
        PercentEncodeSet result;
        result.m_bits[0] = 0xFFFFFFFFULL;  // U+0000 to U+001F
        return result;
    }

private:
    std::array<std::uint64_t, 2> m_bits{};
};

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
inline constexpr PercentEncodeSet c0_control_percent_encode_set = PercentEncodeSet::c0_control();
// https://url.spec.whatwg.org/#fragment-percent-encode-set
inline constexpr PercentEncodeSet fragment_percent_encode_set =
    c0_control_percent_encode_set.with(" \"<>`");
// https://url.spec.whatwg.org/#query-percent-encode-set
inline constexpr PercentEncodeSet query_percent_encode_set =
    c0_control_percent_encode_set.with(" \"#<>");
// https://url.spec.whatwg.org/#special-query-percent-encode-set
inline constexpr PercentEncodeSet special_query_percent_encode_set =
    query_percent_encode_set.with("'");
// https://url.spec.whatwg.org/#path-percent-encode-set
inline constexpr PercentEncodeSet path_percent_encode_set = query_percent_encode_set.with("?^`{}");
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
inline constexpr PercentEncodeSet userinfo_percent_encode_set =
    path_percent_encode_set.with("/:;=@[\\]^|");
// https://url.spec.whatwg.org/#component-percent-encode-set
inline constexpr PercentEncodeSet component_percent_encode_set =
    userinfo_percent_encode_set.with("$%&+,");
// https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
inline constexpr PercentEncodeSet form_urlencoded_percent_encode_set =
    component_percent_encode_set.with("!'()~");

// https://url.spec.whatwg.org/#utf-8-percent-encode
// The input is UTF-8 already, so encoding a code point is encoding each of its bytes.
void append_percent_encoded(std::string& output, std::string_view input,
                            const PercentEncodeSet& set);
void append_percent_encoded(std::string& output, char byte, const PercentEncodeSet& set);

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom
// Bytes to UTF-8 with every invalid sequence replaced by U+FFFD (maximal subpart).
std::string utf8_decode_lossy(std::string_view bytes);
// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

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
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}
constexpr int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

}  // namespace url
