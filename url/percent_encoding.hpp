#pragma once

// Percent-encoding and decoding, and the code-point classes the URL parser tests.
// https://url.spec.whatwg.org/#percent-encoded-bytes

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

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

// The Infra Standard's ASCII classes and the UTF-8 codec are the base layer's; the parser
// names them unqualified.
using base::append_utf8;
using base::ascii_lowercase;
using base::equals_ignoring_ascii_case;
using base::for_each_code_point_lossy;
using base::is_ascii_alpha;
using base::is_ascii_alphanumeric;
using base::is_ascii_digit;
using base::is_ascii_hex_digit;
using base::is_valid_utf8;
using base::to_ascii_lower;
using base::utf8_decode_lossy;

constexpr int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

}  // namespace url
