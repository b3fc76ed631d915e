#include "url/percent_encoding.hpp"

#include "base/utf8.hpp"
#include "url/url.hpp"

namespace url {

namespace {

constexpr char hex_upper[] = "0123456789ABCDEF";

}  // namespace

void append_percent_encoded(std::string& output, char byte, const PercentEncodeSet& set) {
    auto b = static_cast<unsigned char>(byte);
    if (set.contains(b)) {
        const char encoded[3] = {'%', hex_upper[b >> 4], hex_upper[b & 0xF]};
        output.append(encoded, 3);
    } else {
        output += byte;
    }
}

void append_percent_encoded(std::string& output, std::string_view input,
                            const PercentEncodeSet& set) {
    output.reserve(output.size() + input.size());
    // Copy the runs that need no encoding in one go.
    std::size_t start = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (!set.contains(static_cast<unsigned char>(input[i]))) continue;
        output.append(input.substr(start, i - start));
        append_percent_encoded(output, input[i], set);
        start = i + 1;
    }
    output.append(input.substr(start));
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
    // 1. Let output be an empty byte sequence.
    std::string output;
    output.reserve(input.size());
    // 2. For each byte byte in input:
    for (std::size_t i = 0; i < input.size(); ++i) {
        char byte = input[i];
        // 1-2. If byte is not '%', or is not followed by two hex digits, append byte.
        if (byte != '%' || i + 2 >= input.size() || !is_ascii_hex_digit(input[i + 1]) ||
            !is_ascii_hex_digit(input[i + 2])) {
            output += byte;
            continue;
        }
        // 3. Otherwise, append the byte the two digits stand for and skip them.
        output += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
        i += 2;
    }
    return output;
}

std::string percent_decode_utf8_lossy(std::string_view input) {
    return utf8_decode_lossy(percent_decode(input));
}

}  // namespace url
