#include "url/host_parser.hpp"

#include <array>
#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "url/percent_encoding.hpp"

namespace url {

namespace {

struct IPv4Number {
    std::uint64_t value = 0;  // saturates above 2^32, which no valid part reaches
    bool validation_error = false;
};

// https://url.spec.whatwg.org/#ipv4-number-parser
std::optional<IPv4Number> parse_ipv4_number(std::string_view input) {
    // 1. If input is the empty string, then return failure.
    if (input.empty()) return std::nullopt;
    // 2-3.
    IPv4Number result;
    unsigned radix = 10;
    // 4. A "0x" or "0X" prefix: hexadecimal.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        result.validation_error = true;
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        // 5. A leading "0": octal.
        result.validation_error = true;
        input.remove_prefix(1);
        radix = 8;
    }
    // 6. If input is the empty string, then return (0, true).
    if (input.empty()) return IPv4Number{0, true};
    // 7-8. Every code point must be a radix-R digit; compute the value.
    constexpr std::uint64_t saturation = std::uint64_t{1} << 33;
    for (char c : input) {
        unsigned digit;
        if (radix == 16 && is_ascii_hex_digit(c)) {
            digit = static_cast<unsigned>(hex_value(c));
        } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
            digit = static_cast<unsigned>(c - '0');
        } else {
            return std::nullopt;
        }
        result.value = result.value * radix + digit;
        if (result.value > saturation) result.value = saturation;
    }
    // 9. Return (output, validationError).
    return result;
}

// Strictly splits `input` on '.'.
std::vector<std::string_view> split_on_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

bool contains_forbidden_domain_code_point(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_domain_code_point(c)) return true;
    }
    return false;
}

}  // namespace

namespace {

struct CodePointTables {
    std::array<bool, 256> forbidden_host{};
    std::array<bool, 256> forbidden_domain{};
};

constexpr CodePointTables make_code_point_tables() {
    CodePointTables tables;
    // https://url.spec.whatwg.org/#forbidden-host-code-point
    for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
        tables.forbidden_host[static_cast<unsigned char>(c)] = true;
    }
    // https://url.spec.whatwg.org/#forbidden-domain-code-point: those, C0 controls, '%' and
    // U+007F DELETE.
    tables.forbidden_domain = tables.forbidden_host;
    for (int b = 0; b <= 0x1F; ++b) tables.forbidden_domain[static_cast<std::size_t>(b)] = true;
    tables.forbidden_domain['%'] = true;
    tables.forbidden_domain[0x7F] = true;
    return tables;
}

constexpr CodePointTables code_point_tables = make_code_point_tables();

// Byte classes for the host parser's ASCII path: bytes that need the full domain to ASCII
// (from 0x80 up, and '%' for percent-decoding), and forbidden domain code points.
enum : std::uint8_t { NeedsFullPath = 1, ForbiddenInDomain = 2 };

constexpr std::array<std::uint8_t, 256> make_ascii_domain_classes() {
    std::array<std::uint8_t, 256> classes{};
    for (std::size_t b = 0; b < 256; ++b) {
        if (b >= 0x80 || b == '%') classes[b] |= NeedsFullPath;
        if (code_point_tables.forbidden_domain[b]) classes[b] |= ForbiddenInDomain;
    }
    return classes;
}

constexpr std::array<std::uint8_t, 256> ascii_domain_classes = make_ascii_domain_classes();

}  // namespace

bool is_forbidden_host_code_point(char c) {
    return code_point_tables.forbidden_host[static_cast<unsigned char>(c)];
}

bool is_forbidden_domain_code_point(char c) {
    return code_point_tables.forbidden_domain[static_cast<unsigned char>(c)];
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on '.'.
    // 2. If the last item in parts is the empty string: return false if it is the only item,
    //    otherwise remove it.
    if (input.empty()) return false;
    if (input.back() == '.') {
        input.remove_suffix(1);
        if (input.empty()) return false;
    }
    // 3. Let last be the last item in parts.
    std::size_t dot = input.rfind('.');
    std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    // NOTE: A last part whose final code point is neither a hexadecimal digit nor 'x' or 'X'
    //       is neither all digits nor an IPv4 number: steps 4 and 5 would both say no.
    if (!last.empty() && !is_ascii_hex_digit(last.back()) && last.back() != 'x' &&
        last.back() != 'X') {
        return false;
    }
    // 4. If last is non-empty and contains only ASCII digits, then return true.
    if (!last.empty()) {
        bool all_digits = true;
        for (char c : last) all_digits = all_digits && is_ascii_digit(c);
        if (all_digits) return true;
    }
    // 5. If parsing last as an IPv4 number does not return failure, then return true.
    // 6. Return false.
    return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<IPv4Address> parse_ipv4(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on '.'.
    std::vector<std::string_view> parts = split_on_dots(input);
    // 2. If the last item in parts is the empty string, remove it when it is not the only one.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    // 3. If parts's size is greater than 4, return failure.
    if (parts.size() > 4) return std::nullopt;
    // 4-5. Parse every part as an IPv4 number; any failure is a failure.
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto result = parse_ipv4_number(part);
        if (!result) return std::nullopt;
        numbers.push_back(result->value);
    }
    // 7. If any but the last item in numbers is greater than 255, then return failure.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // 8. If the last item is greater than or equal to 256^(5 - numbers's size), failure.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    // 9-10. Let ipv4 be the last item in numbers and remove it.
    std::uint64_t ipv4 = numbers.back();
    numbers.pop_back();
    // 11-12. Add each remaining n times 256^(3 - counter).
    for (std::size_t counter = 0; counter < numbers.size(); ++counter) {
        ipv4 += numbers[counter] << (8 * (3 - counter));
    }
    // 13. Return ipv4.
    return IPv4Address{static_cast<std::uint32_t>(ipv4)};
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<IPv6Address> parse_ipv6(std::string_view input) {
    // 1-4. address is eight 0 pieces; pieceIndex 0; compress null; pointer at the start.
    IPv6Address address;
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    auto c = [&]() -> int {
        return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
    };
    auto at = [&](std::size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
    };
    // 5. If c is ':': the remaining must start with ':'; then skip both and set compress.
    if (c() == ':') {
        if (at(pointer + 1) != ':') return std::nullopt;
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    // 6. While c is not the EOF code point:
    while (c() != -1) {
        // 1. If pieceIndex is 8, return failure.
        if (piece_index == 8) return std::nullopt;
        // 2. If c is ':': a second compression is a failure; otherwise compress here.
        if (c() == ':') {
            if (compress) return std::nullopt;
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        // 3-4. Read up to four hex digits into value.
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && c() != -1 && is_ascii_hex_digit(static_cast<char>(c()))) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(static_cast<char>(c())));
            ++pointer;
            ++length;
        }
        // 5. If c is '.': an embedded IPv4 address.
        if (c() == '.') {
            // 1. If length is 0, return failure.
            if (length == 0) return std::nullopt;
            // 2. Decrease pointer by length.
            pointer -= length;
            // 3. If pieceIndex is greater than 6, return failure.
            if (piece_index > 6) return std::nullopt;
            // 4. Let numbersSeen be 0.
            int numbers_seen = 0;
            // 5. While c is not the EOF code point:
            while (c() != -1) {
                // 1. Let ipv4Piece be null.
                int ipv4_piece = -1;
                // 2. If numbersSeen is greater than 0: c must be a '.' after fewer than 4.
                if (numbers_seen > 0) {
                    if (c() == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return std::nullopt;
                    }
                }
                // 3. If c is not an ASCII digit, return failure.
                if (c() == -1 || !is_ascii_digit(static_cast<char>(c()))) return std::nullopt;
                // 4. While c is an ASCII digit: no leading zeros, no value above 255.
                while (c() != -1 && is_ascii_digit(static_cast<char>(c()))) {
                    int number = c() - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return std::nullopt;
                    ++pointer;
                }
                // 5. address[pieceIndex] = address[pieceIndex] x 0x100 + ipv4Piece.
                address.pieces[piece_index] =
                    static_cast<std::uint16_t>(address.pieces[piece_index] * 0x100 + ipv4_piece);
                // 6. Increase numbersSeen by 1.
                ++numbers_seen;
                // 7. If numbersSeen is 2 or 4, increase pieceIndex by 1.
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            // 6. If numbersSeen is not 4, return failure.
            if (numbers_seen != 4) return std::nullopt;
            // 7. Break.
            break;
        }
        // 6. Otherwise, if c is ':': skip it; the input must not end there.
        if (c() == ':') {
            ++pointer;
            if (c() == -1) return std::nullopt;
        } else if (c() != -1) {
            // 7. Otherwise, if c is not the EOF code point, return failure.
            return std::nullopt;
        }
        // 8-9. Store the piece and move on.
        address.pieces[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // 7. If compress is non-null: move the pieces after it to the end.
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address.pieces[piece_index], address.pieces[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // 8. Otherwise, if compress is null and pieceIndex is not 8, return failure.
        return std::nullopt;
    }
    // 9. Return address.
    return address;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::optional<OpaqueHost> parse_opaque_host(std::string_view input) {
    // 1. If input contains a forbidden host code point, return failure.
    for (char c : input) {
        if (is_forbidden_host_code_point(c)) return std::nullopt;
    }
    // 2-3. (Validation errors only.)
    // 4. Return the UTF-8 percent-encoding of input using the C0 control percent-encode set.
    OpaqueHost host;
    append_percent_encoded(host.text, input, c0_control_percent_encode_set);
    return host;
}

// https://url.spec.whatwg.org/#concept-host-parser
std::optional<Host> parse_host(std::string_view input, bool is_opaque) {
    // 1. If input starts with '[': it must end with ']'; parse what is between as IPv6.
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return std::nullopt;
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        return Host{*address};
    }
    // 2. If isOpaque is true, then return the result of opaque-host parsing input.
    if (is_opaque) {
        auto host = parse_opaque_host(input);
        if (!host) return std::nullopt;
        return Host{std::move(*host)};
    }
    // 3. Assert: input is not the empty string.
    assert(!input.empty());
    // NOTE: An input of ASCII bytes other than '%' percent-decodes to itself, and domain to
    //       ASCII (with beStrict false) only lowercases it; lowercasing neither adds nor
    //       removes a forbidden domain code point. So steps 4 to 7 come down to one look at
    //       its bytes and one lowercased copy.
    std::string lowered(input);
    std::uint8_t classes = 0;
    for (char& c : lowered) {
        classes |= ascii_domain_classes[static_cast<unsigned char>(c)];
        c = to_ascii_lower(c);
    }
    std::optional<std::string> ascii_domain;
    if ((classes & NeedsFullPath) == 0 && !input.empty()) {
        if ((classes & ForbiddenInDomain) != 0) return std::nullopt;
        ascii_domain = std::move(lowered);
    } else {
        // 4. Let domain be the result of running UTF-8 decode without BOM on the
        //    percent-decoding of input.
        // NOTE: The parser's input is valid UTF-8, so without a '%' there is nothing to change.
        const bool has_percent = input.find('%') != std::string_view::npos;
        std::string decoded = has_percent ? percent_decode_utf8_lossy(input) : std::string();
        std::string_view domain = has_percent ? std::string_view(decoded) : input;
        // 5-6. Let asciiDomain be the result of running domain to ASCII with domain and false.
        ascii_domain = domain_to_ascii(domain, false);
        if (!ascii_domain) return std::nullopt;
        // 7. If asciiDomain contains a forbidden domain code point, return failure.
        if (contains_forbidden_domain_code_point(*ascii_domain)) return std::nullopt;
    }
    // 8. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
    if (ends_in_a_number(*ascii_domain)) {
        auto address = parse_ipv4(*ascii_domain);
        if (!address) return std::nullopt;
        return Host{*address};
    }
    // 9. Return asciiDomain.
    return Host{Domain{std::move(*ascii_domain)}};
}

}  // namespace url
