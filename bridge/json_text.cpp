#include "bridge/json_text.hpp"

#include <simdjson.h>

#include <type_traits>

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
    for (auto field : object) {
        std::string_view key;
        if (auto error = field.unescaped_key().get(key)) return error;
        od::value value;
        if (auto error = field.value().get(value)) return error;
        if (auto error = walk_value(value, depth + 1)) return error;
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
            // escaped before the walk; what is left to check in a string is its escapes. A string
            // without a backslash inside an array or object has none, and reading it would only
            // copy it (the reader steps over a value left unread). A string that is the whole
            // document is read, so that the check for trailing content starts after it.
            if constexpr (std::is_same_v<Node, od::value>) {
                if (node.raw_json_token().find('\\') == std::string_view::npos)
                    return simdjson::SUCCESS;
            }
            std::string_view text;
            return node.get_string().get(text);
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
