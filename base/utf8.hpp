#pragma once

// UTF-8 as the URL Standard and the Encoding Standard use it: one decoder and one encoder for
// the URL parser, its host and Punycode code, and the bridge's string literals.

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Appends one code point as UTF-8.
inline void append_utf8(std::string& output, std::uint32_t cp) {
    if (cp < 0x80) {
        output += static_cast<char>(cp);
    } else if (cp < 0x800) {
        output += static_cast<char>(0xC0 | (cp >> 6));
        output += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        output += static_cast<char>(0xE0 | (cp >> 12));
        output += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        output += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        output += static_cast<char>(0xF0 | (cp >> 18));
        output += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        output += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        output += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The Encoding Standard's UTF-8 decoder over the whole input: visits every code point, with
// U+FFFD for each error (one for each maximal invalid subpart), and returns whether there was
// no error.
// https://encoding.spec.whatwg.org/#utf-8-decoder
template <typename Visitor>
bool for_each_code_point_lossy(std::string_view bytes, Visitor&& visit) {
    bool had_error = false;
    std::uint32_t code_point = 0;
    int bytes_seen = 0;
    int bytes_needed = 0;
    unsigned lower_boundary = 0x80;
    unsigned upper_boundary = 0xBF;
    auto error = [&] {
        had_error = true;
        visit(std::uint32_t{0xFFFD});
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (bytes_needed == 0) {
            // 3. If UTF-8 bytes needed is 0, based on byte:
            if (byte <= 0x7F) {
                visit(std::uint32_t{byte});
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                bytes_needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0) lower_boundary = 0xA0;
                if (byte == 0xED) upper_boundary = 0x9F;
                bytes_needed = 2;
                code_point = byte & 0xF;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0) lower_boundary = 0x90;
                if (byte == 0xF4) upper_boundary = 0x8F;
                bytes_needed = 3;
                code_point = byte & 0x7;
            } else {
                error();
            }
            continue;
        }
        // 4. If byte is not in the range lower boundary to upper boundary, inclusive:
        if (byte < lower_boundary || byte > upper_boundary) {
            // 1. Reset the state. 2. Restore byte to the stream. 3. Return error.
            code_point = 0;
            bytes_needed = bytes_seen = 0;
            lower_boundary = 0x80;
            upper_boundary = 0xBF;
            --i;
            error();
            continue;
        }
        // 5-7. Accept the continuation byte; emit the code point once complete.
        lower_boundary = 0x80;
        upper_boundary = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++bytes_seen == bytes_needed) {
            visit(code_point);
            code_point = 0;
            bytes_needed = bytes_seen = 0;
        }
    }
    // End of queue while a sequence is incomplete: one error.
    if (bytes_needed != 0) error();
    return !had_error;
}

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom
// Bytes to UTF-8 with every invalid sequence replaced by U+FFFD (maximal subpart).
inline std::string utf8_decode_lossy(std::string_view bytes) {
    std::string output;
    output.reserve(bytes.size());
    for_each_code_point_lossy(bytes, [&output](std::uint32_t cp) { append_utf8(output, cp); });
    return output;
}

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms).
inline bool is_valid_utf8(std::string_view bytes) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return for_each_code_point_lossy(bytes, [](std::uint32_t) {});
    }
    return true;
}

}  // namespace base
