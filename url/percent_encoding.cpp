#include "url/percent_encoding.hpp"

#include "url/url.hpp"

namespace url {

namespace {

constexpr char hex_upper[] = "0123456789ABCDEF";
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

void append_code_point(std::string& output, std::uint32_t cp) {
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

// The Encoding Standard's UTF-8 decoder, run over the whole input. With `output` null it
// only reports whether any error occurred.
// https://encoding.spec.whatwg.org/#utf-8-decoder
bool run_utf8_decoder(std::string_view bytes, std::string* output) {
    bool had_error = false;
    std::uint32_t code_point = 0;
    int bytes_seen = 0;
    int bytes_needed = 0;
    unsigned lower_boundary = 0x80;
    unsigned upper_boundary = 0xBF;
    auto error = [&] {
        had_error = true;
        if (output) *output += replacement_character;
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (bytes_needed == 0) {
            // 3. If UTF-8 bytes needed is 0, based on byte:
            if (byte <= 0x7F) {
                if (output) *output += static_cast<char>(byte);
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
            if (output) append_code_point(*output, code_point);
            code_point = 0;
            bytes_needed = bytes_seen = 0;
        }
    }
    // End of queue while a sequence is incomplete: one error.
    if (bytes_needed != 0) error();
    return !had_error;
}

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

std::string utf8_decode_lossy(std::string_view bytes) {
    std::string output;
    output.reserve(bytes.size());
    run_utf8_decoder(bytes, &output);
    return output;
}

bool is_valid_utf8(std::string_view bytes) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return run_utf8_decoder(bytes, nullptr);
    }
    return true;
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
