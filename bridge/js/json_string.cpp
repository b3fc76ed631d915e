#include "bridge/js/json_string.hpp"

#include <cstdint>

namespace bridge {

namespace {

constexpr char32_t k_replacement_character = 0xFFFD;

void append_hex_escape(std::string& out, char32_t code_point) {
    static constexpr char k_digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += k_digits[(code_point >> shift) & 0xF];
    }
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

void append_code_point(std::string& out, char32_t code_point) {
    switch (code_point) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '<':
        case '>':
        case '&':
        case 0x2028:
        case 0x2029:
            append_hex_escape(out, code_point);
            return;
        default:
            break;
    }
    if (code_point < 0x20) {
        append_hex_escape(out, code_point);
    } else {
        append_utf8(out, code_point);
    }
}

}  // namespace

// https://encoding.spec.whatwg.org/#utf-8-decoder
void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    char32_t code_point = 0;
    int bytes_seen = 0;
    int bytes_needed = 0;
    std::uint8_t lower_boundary = 0x80;
    std::uint8_t upper_boundary = 0xBF;
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<std::uint8_t>(text[i]);
        // 3. If bytes needed is 0, based on byte:
        if (bytes_needed == 0) {
            ++i;
            if (byte <= 0x7F) {
                append_code_point(out, byte);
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
                append_code_point(out, k_replacement_character);
            }
            continue;
        }
        // 4. If byte is not in the range lower boundary to upper boundary, reset the state,
        //    restore byte to the stream (it is not consumed) and return error.
        if (byte < lower_boundary || byte > upper_boundary) {
            code_point = 0;
            bytes_needed = 0;
            bytes_seen = 0;
            lower_boundary = 0x80;
            upper_boundary = 0xBF;
            append_code_point(out, k_replacement_character);
            continue;
        }
        ++i;
        // 5. Set lower boundary to 0x80 and upper boundary to 0xBF.
        lower_boundary = 0x80;
        upper_boundary = 0xBF;
        // 6. Set code point to (code point << 6) | (byte & 0x3F).
        code_point = (code_point << 6) | (byte & 0x3F);
        // 7-8. Increase bytes seen by one; continue until bytes seen is bytes needed.
        if (++bytes_seen != bytes_needed) {
            continue;
        }
        // 9-10. The code point is complete; reset the state.
        append_code_point(out, code_point);
        code_point = 0;
        bytes_needed = 0;
        bytes_seen = 0;
    }
    // 1. The end of the input while bytes needed is not 0 is an error.
    if (bytes_needed != 0) {
        append_code_point(out, k_replacement_character);
    }
    out += '"';
}

std::string json_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

}  // namespace bridge
