#include "bridge/json_text.hpp"

#include <simdjson.h>

#include <cstdint>
#include <cstring>

#include "base/utf8.hpp"
#include "bridge/json_walk.hpp"

namespace bridge {

namespace {

namespace od = simdjson::ondemand;

// Deep enough for any real argument object, and the JSON reader's own default limit. The
// reader is given some more room than this so that the walk below refuses a deeper text with
// the reader's depth error before the reader itself reaches its limit.
constexpr std::size_t k_max_depth = simdjson::DEFAULT_MAX_DEPTH;
constexpr std::size_t k_reader_depth = k_max_depth + 8;

simdjson::error_code walk_value(od::value value, std::size_t depth);

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool read_hex4(const char* text, std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = hex_digit(text[i]);
        if (digit < 0) return false;
        out = out << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
}

// Checks the escapes of a string in place, from the character after its opening quote, by the
// reader's own rules (the reader has checked the UTF-8 and the control characters already):
// the reader would otherwise write the whole string out unescaped to check it, which for a
// large text of strings is a second copy of the text.
simdjson::error_code check_string(const char* text) {
    while (true) {
        // Up to the next quote or backslash at the library's block speed; a NUL (which the
        // checked text cannot hold in a string) is stepped over like any other character.
        text += std::strcspn(text, "\"\\");
        if (*text == '"') break;
        if (*text == '\0') {
            ++text;
            continue;
        }
        char escape = text[1];
        if (escape == 'u') {
            std::uint32_t code_point = 0;
            if (!read_hex4(text + 2, code_point)) return simdjson::STRING_ERROR;
            text += 6;
            if (code_point >= 0xD800 && code_point < 0xDC00) {
                // A high surrogate is followed by an escaped low one.
                std::uint32_t low = 0;
                if (text[0] != '\\' || text[1] != 'u' || !read_hex4(text + 2, low) ||
                    low < 0xDC00 || low > 0xDFFF)
                    return simdjson::STRING_ERROR;
                text += 6;
            } else if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
                return simdjson::STRING_ERROR;
            }
            continue;
        }
        switch (escape) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                text += 2;
                continue;
            default:
                return simdjson::STRING_ERROR;
        }
    }
    return simdjson::SUCCESS;
}

template <typename Container>
simdjson::error_code walk_array(Container& container, std::size_t depth) {
    od::array array;
    if (auto error = container.get_array().get(array)) return error;
    for (auto element : array) {
        od::value value;
        if (auto error = element.get(value)) return error;
        if (auto error = walk_value(value, depth + 1)) return error;
    }
    return simdjson::SUCCESS;
}

template <typename Container>
simdjson::error_code walk_object(Container& container, std::size_t depth) {
    od::object object;
    if (auto error = container.get_object().get(object)) return error;
    for (auto field_result : object) {
        od::field field;
        if (auto error = std::move(field_result).get(field)) return error;
        if (auto error = check_string(field.key().raw())) return error;
        if (auto error = walk_value(field.value(), depth + 1)) return error;
    }
    return simdjson::SUCCESS;
}

// Reads every part of one value (document or nested value) so that nothing goes unchecked.
template <typename Node>
simdjson::error_code walk(Node& node, std::size_t depth) {
    if (depth >= k_max_depth) return simdjson::DEPTH_ERROR;
    od::json_type type;
    if (auto error = node.type().get(type)) return error;
    switch (type) {
        case od::json_type::array:
            return walk_array(node, depth);
        case od::json_type::object:
            return walk_object(node, depth);
        case od::json_type::number: {
            od::number number;
            return node.get_number().get(number);
        }
        case od::json_type::string: {
            // The reader has checked the whole text's UTF-8 and the characters that must be
            // escaped before the walk; what is left to check in a string is its escapes, which
            // are checked where they are. Reading the string out would copy it; leaving it
            // unread would let the reader step over it without checking what follows.
            od::raw_json_string text;
            if (auto error = node.get_raw_json_string().get(text)) return error;
            return check_string(text.raw());
        }
        case od::json_type::boolean: {
            bool flag = false;
            return node.get_bool().get(flag);
        }
        case od::json_type::null: {
            bool is_null = false;
            if (auto error = node.is_null().get(is_null)) return error;
            return is_null ? simdjson::SUCCESS : simdjson::N_ATOM_ERROR;
        }
    }
    return simdjson::INCORRECT_TYPE;
}

simdjson::error_code walk_value(od::value value, std::size_t depth) {
    return walk(value, depth);
}

std::optional<std::string> validate(simdjson::padded_string_view text) {
    od::parser parser;
    if (auto error = parser.allocate(text.length(), k_reader_depth))
        return std::string(simdjson::error_message(error));
    od::document document;
    if (auto error = parser.iterate(text).get(document))
        return std::string(simdjson::error_message(error));
    if (auto error = walk_json_document(document))
        return std::string(simdjson::error_message(error));
    return std::nullopt;
}

void append_u16_escape(std::string& out, unsigned unit) {
    constexpr char k_hex[] = "0123456789ABCDEF";
    out += "\\u";
    out += k_hex[(unit >> 12) & 0xF];
    out += k_hex[(unit >> 8) & 0xF];
    out += k_hex[(unit >> 4) & 0xF];
    out += k_hex[unit & 0xF];
}

}  // namespace

std::size_t json_reader_depth() {
    return k_reader_depth;
}

simdjson::error_code walk_json_value(od::value value, std::size_t depth) {
    return walk(value, depth);
}

simdjson::error_code walk_json_document(od::document& document) {
    if (auto error = walk(document, 1)) return error;
    // Whatever follows the root value is trailing content.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
        return simdjson::TRAILING_CONTENT;
    return simdjson::SUCCESS;
}

std::size_t json_padding() {
    return simdjson::SIMDJSON_PADDING;
}

std::optional<std::string> json_error(const std::string& text) {
    if (text.capacity() >= text.size() + simdjson::SIMDJSON_PADDING)
        return validate(simdjson::padded_string_view(text));
    return json_error_of_view(text);
}

std::optional<std::string> json_error_of_view(std::string_view text) {
    simdjson::padded_string copy(text);
    return validate(copy);
}

std::string js_string_literal(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    base::for_each_code_point_lossy(utf8, [&out](std::uint32_t cp) {
        switch (cp) {
            case U'"':
                out += "\\\"";
                return;
            case U'\\':
                out += "\\\\";
                return;
            case U'\n':
                out += "\\n";
                return;
            case U'\r':
                out += "\\r";
                return;
            case U'\t':
                out += "\\t";
                return;
            default:
                break;
        }
        if (cp >= 0x20 && cp < 0x7F && cp != U'<' && cp != U'>' && cp != U'&') {
            out += static_cast<char>(cp);
        } else if (cp <= 0xFFFF) {
            append_u16_escape(out, static_cast<unsigned>(cp));
        } else {
            unsigned v = static_cast<unsigned>(cp) - 0x10000;
            append_u16_escape(out, 0xD800 + (v >> 10));
            append_u16_escape(out, 0xDC00 + (v & 0x3FF));
        }
    });
    out += '"';
    return out;
}

std::string json_byte_array(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 4 + 2);
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) out += ',';
        out += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    out += ']';
    return out;
}

}  // namespace bridge
