/*
 * Turns one text frame into a Resize or an error, checking in turn for a JSON object, the resize
 * type and usable sides.
 */
#include "tools/dev-frontend/client_message.hpp"

#include <simdjson.h>

#include <string>

#include "tools/dev-frontend/texts.hpp"

namespace dev_frontend {

base::Result<Resize> parse_client_message(std::string_view text) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS || !root.is_object())
        return base::unexpected(std::string(k_message_not_json));

    std::string_view type;
    if (root["type"].get(type) != simdjson::SUCCESS || type != "resize")
        return base::unexpected(std::string(k_message_unknown_type));

    // A missing or non-integer side becomes 0, which the range check below rejects.
    auto side = [&](const char* key) -> std::int64_t {
        std::int64_t value = 0;
        if (root[key].get(value) != simdjson::SUCCESS) return 0;
        return value;
    };
    std::int64_t cols = side("cols");
    std::int64_t rows = side("rows");
    // Compared at 64 bits, before narrowing: 65616 would otherwise wrap to a plausible 80.
    if (cols < 1 || rows < 1 || cols > k_max_terminal_side || rows > k_max_terminal_side)
        return base::unexpected(std::string(k_message_bad_size));
    return Resize{static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows)};
}

}  // namespace dev_frontend
