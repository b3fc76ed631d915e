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

}  // namespace bridge
