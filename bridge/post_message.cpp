#include "bridge/post_message.hpp"

#include <simdjson.h>

#include <algorithm>

#include "bridge/json_text.hpp"
#include "bridge/names.hpp"
#include "bridge/texts.hpp"

namespace bridge {

namespace {

namespace dom = simdjson::dom;

constexpr std::string_view k_a_string = "a string";
constexpr std::string_view k_a_callback_id = "an unsigned 32-bit integer";
constexpr std::string_view k_an_object_or_null = "an object or null";
constexpr std::string_view k_an_object_of_strings = "an object of strings";
constexpr std::string_view k_a_boolean = "a boolean";

base::Result<std::string> read_string(const dom::object& object, std::string_view member) {
    dom::element element;
    if (object[member].get(element)) return base::unexpected(texts::post_message_missing(member));
    std::string_view text;
    if (element.get_string().get(text))
        return base::unexpected(texts::post_message_wrong_type(member, k_a_string));
    return std::string(text);
}

base::Result<std::uint32_t> read_callback_id(const dom::object& object, std::string_view member) {
    dom::element element;
    if (object[member].get(element)) return base::unexpected(texts::post_message_missing(member));
    std::uint64_t value = 0;
    if (element.get_uint64().get(value) || value > 0xFFFFFFFFu)
        return base::unexpected(texts::post_message_wrong_type(member, k_a_callback_id));
    return static_cast<std::uint32_t>(value);
}

}  // namespace

bool is_valid_header(std::string_view name, std::string_view value) {
    return is_http_token(name) && std::none_of(value.begin(), value.end(), [](char c) {
               auto byte = static_cast<unsigned char>(c);
               return (byte < 0x20 && byte != '\t') || byte == 0x7F;
           });
}

base::Result<PostMessage> decode_post_message(std::string_view text) {
    dom::parser parser;
    dom::element root;
    if (auto error = parser.parse(text.data(), text.size()).get(root))
        return base::unexpected(texts::post_message_not_json(simdjson::error_message(error)));
    dom::object object;
    if (root.get_object().get(object))
        return base::unexpected(std::string(texts::k_post_message_not_object));

    PostMessage message;
    auto command = read_string(object, "cmd");
    if (!command) return base::unexpected(command.error());
    message.command = std::move(*command);

    auto callback = read_callback_id(object, "callback");
    if (!callback) return base::unexpected(callback.error());
    message.callback = *callback;

    auto error = read_callback_id(object, "error");
    if (!error) return base::unexpected(error.error());
    message.error = *error;

    dom::element payload;
    if (object["payload"].get(payload))
        return base::unexpected(texts::post_message_missing("payload"));
    message.payload = simdjson::to_string(payload);

    dom::element options;
    if (!object["options"].get(options) && !options.is_null()) {
        dom::object options_object;
        if (options.get_object().get(options_object))
            return base::unexpected(texts::post_message_wrong_type("options", k_an_object_or_null));

        dom::element headers;
        if (!options_object["headers"].get(headers)) {
            dom::object headers_object;
            if (headers.get_object().get(headers_object))
                return base::unexpected(
                    texts::post_message_wrong_type("options.headers", k_an_object_of_strings));
            for (auto field : headers_object) {
                std::string_view value;
                if (field.value.get_string().get(value))
                    return base::unexpected(
                        texts::post_message_wrong_type("options.headers", k_an_object_of_strings));
                if (!is_valid_header(field.key, value))
                    return base::unexpected(texts::invalid_header(field.key, value));
                message.headers.emplace_back(std::string(field.key), std::string(value));
            }
        }

        dom::element blocked;
        if (!options_object["customProtocolIpcBlocked"].get(blocked)) {
            if (blocked.get_bool().get(message.custom_protocol_ipc_blocked))
                return base::unexpected(texts::post_message_wrong_type(
                    "options.customProtocolIpcBlocked", k_a_boolean));
        }
    }

    auto key = read_string(object, k_invoke_key_member);
    if (!key) return base::unexpected(key.error());
    message.invoke_key = std::move(*key);
    return message;
}

std::string console_error_script(std::string_view text) {
    return "console.error(" + js_string_literal(text) + ");";
}

}  // namespace bridge
