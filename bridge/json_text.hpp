#pragma once

// JSON text helpers: validating a JSON text with the JSON reader, and writing strings and byte
// arrays as literals that are valid both as JSON and as JavaScript source.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

// Extra capacity that lets a JSON text be validated in place. A caller that fills a body
// string may reserve size + k_json_padding so that validation makes no copy of it.
std::size_t json_padding();

// Parses and validates the whole text (every value, every string escape, no trailing content).
// Returns the JSON reader's own error text on failure, nothing on success.
// Memory: the reader's structural index grows with the number of structural characters of the
// text, and strings are unescaped into the reader's buffer one document at a time; the text
// itself is read in place when `text` has json_padding() spare capacity and copied once
// otherwise. No DOM is built.
std::optional<std::string> json_error(const std::string& text);
std::optional<std::string> json_error_of_view(std::string_view text);

// "\"...\"": the text as a string literal, ASCII only: quotes, backslashes, "<", ">", "&", control
// characters, DEL and every non-ASCII character are escaped (\uXXXX, astral characters as
// surrogate pairs). Invalid UTF-8 becomes U+FFFD, one for each maximal invalid subpart.
std::string js_string_literal(std::string_view utf8);

// "[1,2,255]": raw bytes as a JSON array of numbers.
std::string json_byte_array(std::string_view bytes);

// Visits the code points of a UTF-8 text as the Encoding Standard's UTF-8 decoder does,
// replacing every invalid sequence with U+FFFD.
// https://encoding.spec.whatwg.org/#utf-8-decoder
template <typename Visitor>
void for_each_code_point_lossy(std::string_view utf8, Visitor&& visit) {
    char32_t code_point = 0;
    int bytes_seen = 0;
    int bytes_needed = 0;
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    for (std::size_t i = 0; i < utf8.size();) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        if (bytes_needed == 0) {
            ++i;
            if (byte <= 0x7F) {
                visit(static_cast<char32_t>(byte));
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                bytes_needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0) lower = 0xA0;
                if (byte == 0xED) upper = 0x9F;
                bytes_needed = 2;
                code_point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0) lower = 0x90;
                if (byte == 0xF4) upper = 0x8F;
                bytes_needed = 3;
                code_point = byte & 0x07;
            } else {
                visit(U'\uFFFD');
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The byte is not consumed: it starts over after the replacement.
            code_point = 0;
            bytes_needed = bytes_seen = 0;
            lower = 0x80;
            upper = 0xBF;
            visit(U'\uFFFD');
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++bytes_seen == bytes_needed) {
            visit(code_point);
            code_point = 0;
            bytes_needed = bytes_seen = 0;
        }
    }
    if (bytes_needed != 0) visit(U'\uFFFD');
}

}  // namespace bridge
