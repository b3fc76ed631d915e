/*
 * Turns the JSON text a page posts into a PostMessage, or into an error text when a member is
 * missing or wrong. Control runs from decode_post_message through decode_post_message_in_place to
 * decode_streaming, which reads the text once; if the reader reports an error there, the unchanged
 * text goes to decode_post_message_as_tree and that outcome is returned. The streaming side meets
 * members in the order of the text, so it records values and failures in Members and judges them
 * only after the last one. Both decoders check in the same fixed order and so report the same
 * first failure.
 */
#include "bridge/post_message.hpp"

#include <simdjson.h>

#include <algorithm>
#include <optional>

#include "bridge/json_text.hpp"
#include "bridge/json_walk.hpp"
#include "bridge/limits.hpp"
#include "bridge/names.hpp"
#include "bridge/texts.hpp"

namespace bridge {

namespace {

namespace dom = simdjson::dom;
namespace od = simdjson::ondemand;

// These phrases end the sentence built by post_message_wrong_type, as in "post message member
// `cmd` must be a string". Both decoders use the same ones, so their failure texts agree.
constexpr std::string_view k_a_string = "a string";
constexpr std::string_view k_a_callback_id = "an unsigned 32-bit integer";
constexpr std::string_view k_an_object_or_null = "an object or null";
constexpr std::string_view k_an_object_of_strings = "an object of strings";
constexpr std::string_view k_a_boolean = "a boolean";

// An absent member and a member of another type give different texts; a member that is null is
// present, so it counts as a wrong type. The result is a copy because the view points into memory
// owned by the parser.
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
    // The range is tested before the cast, which would otherwise wrap: 4294967295 is accepted,
    // while 4294967296 would become 0. Negative numbers, fractions and strings already fail in
    // get_uint64.
    if (element.get_uint64().get(value) || value > 0xFFFFFFFFu)
        return base::unexpected(texts::post_message_wrong_type(member, k_a_callback_id));
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// An empty value passes, while CR, LF and NUL are refused. The cast to unsigned char matters where
// char is signed: a UTF-8 byte such as 0xC3 would otherwise be negative, compare below 0x20 and be
// refused.
bool is_valid_header(std::string_view name, std::string_view value) {
    return is_http_token(name) && std::none_of(value.begin(), value.end(), [](char c) {
               auto byte = static_cast<unsigned char>(c);
               return (byte < 0x20 && byte != '\t') || byte == 0x7F;
           });
}

namespace {}  // namespace

// Returns at the first failure, in the order cmd, callback, error, payload, options, invoke key;
// decode_streaming repeats this order and must change together with it. The tree lives in the
// local parser, so whatever goes into the message is copied out of it.
base::Result<PostMessage> decode_post_message_as_tree(std::string_view text) {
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
    // The payload may be any JSON value, null included. It is written anew from the tree, so
    // spacing is lost: { "a" : 1 } becomes {"a":1}.
    message.payload = simdjson::to_string(payload);

    dom::element options;
    // Options that are absent or null leave the defaults: no headers and the flag false. Any other
    // value that is not an object is an error.
    if (!object["options"].get(options) && !options.is_null()) {
        dom::object options_object;
        if (options.get_object().get(options_object))
            return base::unexpected(texts::post_message_wrong_type("options", k_an_object_or_null));

        dom::element headers;
        // Unlike options itself, headers may be left out but may not be null, since get_object
        // fails on null.
        if (!options_object["headers"].get(headers)) {
            dom::object headers_object;
            if (headers.get_object().get(headers_object))
                return base::unexpected(
                    texts::post_message_wrong_type("options.headers", k_an_object_of_strings));
            // Headers keep the order of the text, and a repeated name is added again rather than
            // replaced.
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

namespace {

// ---- the streaming decoder ----

// What the message holds under one member name: nothing yet, the value, or the text of its wrong
// type. Only the first member of a name counts, as with the tree's lookup.
template <typename T>
using Member = std::optional<base::Result<T>>;

// The two offsets count bytes from the start of the text and form a half-open range, end excluded.
// They hold only as long as the text is not changed.
struct Streamed {
    PostMessage message;  // without its payload
    std::size_t payload_start = 0;
    std::size_t payload_end = 0;
};

// Failures are stored here instead of being returned at once, for two reasons: a reader error
// later in the text must still win, and the first failure to report depends on the order of
// checks, not on the order of the text.
struct Members {
    Member<std::string> command;
    Member<std::uint32_t> callback;
    Member<std::uint32_t> error;
    bool payload = false;
    bool options = false;
    std::size_t payload_start = 0;
    std::size_t payload_end = 0;
    std::optional<std::string> options_failure;  // in the tree decoder's order of checks
    std::optional<std::string> headers_failure;
    std::optional<std::string> blocked_failure;
    HeaderList headers;
    bool blocked = false;
    Member<std::string> invoke_key;
};

// Depth is one more than the number of containers open around the value: 2 for a member of the
// root object, 3 for a member of options, 4 for a header's value.
simdjson::error_code skip(od::value value, std::size_t depth) {
    return walk_json_value(value, depth);
}

// The returned code speaks only of the reader. A value of the wrong type is no reader error: it is
// stored in out, and the code is then that of the walk over the value.
simdjson::error_code read_string(od::value value, std::string_view name, Member<std::string>& out) {
    od::json_type type;
    if (auto error = value.type().get(type)) return error;
    if (type != od::json_type::string) {
        out = base::unexpected(texts::post_message_wrong_type(name, k_a_string));
        // The unwanted value is still walked to its end, so that an error inside it is returned
        // and sends the text to the tree decoder.
        return skip(value, 2);
    }
    std::string_view text;
    if (auto error = value.get_string().get(text)) return error;
    // Copied because the view points into the parser's string buffer, which is gone before the
    // message is returned.
    out = std::string(text);
    return simdjson::SUCCESS;
}

simdjson::error_code read_callback_id(od::value value, std::string_view name,
                                      Member<std::uint32_t>& out) {
    od::json_type type;
    if (auto error = value.type().get(type)) return error;
    // The failure is stored first and replaced only by a number that qualifies. Thus 7 replaces
    // it, while -1, 1.5 and 4294967296 leave it standing and still return success, as they are
    // valid JSON.
    out = base::unexpected(texts::post_message_wrong_type(name, k_a_callback_id));
    if (type != od::json_type::number) return skip(value, 2);
    od::number number;
    if (auto error = value.get_number().get(number)) return error;
    // As the tree reads an unsigned integer: an integer of either sign type that is not negative.
    std::uint64_t id = 0;
    if (number.is_uint64()) {
        id = number.get_uint64();
    } else if (number.is_int64() && number.get_int64() >= 0) {
        // simdjson reports an integer that fits a signed 64-bit word as int64, so ordinary
        // identifiers such as 7 come through this branch, not the one above.
        id = static_cast<std::uint64_t>(number.get_int64());
    } else {
        return simdjson::SUCCESS;
    }
    if (id <= 0xFFFFFFFFu) out = static_cast<std::uint32_t>(id);
    return simdjson::SUCCESS;
}

// Reads the object to its end even after a failure, because the rest may still hold a reader
// error. Headers gathered before a failure stay in the list but go unused, as decode_streaming
// then returns the failure.
simdjson::error_code read_headers(od::value value, Members& members) {
    od::json_type type;
    if (auto error = value.type().get(type)) return error;
    if (type != od::json_type::object) {
        members.headers_failure =
            texts::post_message_wrong_type("options.headers", k_an_object_of_strings);
        return skip(value, 3);
    }
    od::object object;
    if (auto error = value.get_object().get(object)) return error;
    for (auto field : object) {
        std::string_view key_view;
        if (auto error = field.unescaped_key().get(key_view)) return error;
        std::string key(key_view);
        od::value header;
        if (auto error = field.value().get(header)) return error;
        od::json_type header_type;
        if (auto error = header.type().get(header_type)) return error;
        if (header_type != od::json_type::string) {
            if (!members.headers_failure)
                members.headers_failure =
                    texts::post_message_wrong_type("options.headers", k_an_object_of_strings);
            if (auto error = skip(header, 4)) return error;
            continue;
        }
        std::string_view text;
        if (auto error = header.get_string().get(text)) return error;
        // Placed after get_string, so that the strings following a failure are still unescaped and
        // a bad escape in them is noticed.
        if (members.headers_failure) continue;
        if (!is_valid_header(key, text)) {
            members.headers_failure = texts::invalid_header(key, text);
            continue;
        }
        members.headers.emplace_back(std::move(key), std::string(text));
    }
    return simdjson::SUCCESS;
}

simdjson::error_code read_options(od::value value, Members& members) {
    od::json_type type;
    if (auto error = value.type().get(type)) return error;
    // Null leaves the defaults in Members. It is still walked, because type() judges by the first
    // character alone.
    if (type == od::json_type::null) return skip(value, 2);
    if (type != od::json_type::object) {
        members.options_failure = texts::post_message_wrong_type("options", k_an_object_or_null);
        return skip(value, 2);
    }
    od::object object;
    if (auto error = value.get_object().get(object)) return error;
    // These flags make the first member of each name count; a repeat falls through to the last
    // branch and is merely walked.
    bool headers_seen = false;
    bool blocked_seen = false;
    for (auto field : object) {
        std::string_view key;
        if (auto error = field.unescaped_key().get(key)) return error;
        od::value member;
        if (auto error = field.value().get(member)) return error;
        if (key == "headers" && !headers_seen) {
            headers_seen = true;
            if (auto error = read_headers(member, members)) return error;
        } else if (key == "customProtocolIpcBlocked" && !blocked_seen) {
            blocked_seen = true;
            od::json_type member_type;
            if (auto error = member.type().get(member_type)) return error;
            if (member_type == od::json_type::boolean) {
                if (auto error = member.get_bool().get(members.blocked)) return error;
            } else {
                members.blocked_failure =
                    texts::post_message_wrong_type("options.customProtocolIpcBlocked", k_a_boolean);
                if (auto error = skip(member, 3)) return error;
            }
        } else if (auto error = skip(member, 3)) {
            return error;
        }
    }
    return simdjson::SUCCESS;
}

// Reads the message in one pass without a tree: the reader's index of the text, the strings it
// unescapes, and the few members the message is made of; the payload stays where it is in the
// text and is only found. Nothing when the text is not valid JSON as far as this reader is
// concerned: the tree decoder then gives the reader's own failure text.
std::optional<base::Result<Streamed>> decode_streaming(od::parser& parser,
                                                       const std::string& text) {
    // Sizes the parser for this text and sets its nesting limit. Here and below, a reader error
    // yields nullopt and never a failure text, which is left to the tree decoder.
    if (parser.allocate(text.size(), json_reader_depth())) return std::nullopt;
    od::document document;
    if (parser.iterate(simdjson::padded_string_view(text)).get(document)) return std::nullopt;
    od::json_type type;
    if (document.type().get(type)) return std::nullopt;
    if (type != od::json_type::object) {
        // The whole document is walked before it is called a non-object, so that a reader error
        // further on takes precedence over the complaint about the type.
        if (walk_json_document(document)) return std::nullopt;
        return base::Result<Streamed>(
            base::unexpected(std::string(texts::k_post_message_not_object)));
    }

    Members members;
    od::object object;
    if (document.get_object().get(object)) return std::nullopt;
    for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return std::nullopt;
        od::value value;
        if (field.value().get(value)) return std::nullopt;
        simdjson::error_code error = simdjson::SUCCESS;
        // The test asks whether the name was seen, not whether its value was good. In
        // {"cmd":1,"cmd":"a"} the second member is only walked, and the message fails with the
        // wrong type of the first.
        if (key == "cmd" && !members.command) {
            error = read_string(value, "cmd", members.command);
        } else if (key == "callback" && !members.callback) {
            error = read_callback_id(value, "callback", members.callback);
        } else if (key == "error" && !members.error) {
            error = read_callback_id(value, "error", members.error);
        } else if (key == "payload" && !members.payload) {
            members.payload = true;
            // A scalar's token runs to the next structural character; an array or object ends
            // where the reader stands once it has read all of it.
            std::string_view token = value.raw_json_token();
            // The subtraction gives an offset because the reader works on the text's own storage,
            // not on a copy.
            members.payload_start = static_cast<std::size_t>(token.data() - text.data());
            std::size_t stop = members.payload_start + token.size();
            od::json_type payload_type;
            if (value.type().get(payload_type)) return std::nullopt;
            // Walking consumes the value, so its token and type have to be taken before this step.
            error = skip(value, 2);
            if (!error &&
                (payload_type == od::json_type::array || payload_type == od::json_type::object)) {
                const char* end = nullptr;
                if (document.current_location().get(end)) return std::nullopt;
                stop = static_cast<std::size_t>(end - text.data());
            }
            // Drops the JSON whitespace between the value and the next token. In {"payload": 12
            // ,"cmd":"a"} the token starts at 12 and runs to the comma at 15, and trimming makes
            // the end 14. In {"payload":[1, 2] ,"x":0} the reader stands at the comma at 18, and
            // the end becomes 17.
            while (stop > members.payload_start &&
                   (text[stop - 1] == ' ' || text[stop - 1] == '\t' || text[stop - 1] == '\n' ||
                    text[stop - 1] == '\r'))
                --stop;
            members.payload_end = stop;
        } else if (key == "options" && !members.options) {
            members.options = true;
            error = read_options(value, members);
        } else if (key == k_invoke_key_member && !members.invoke_key) {
            error = read_string(value, k_invoke_key_member, members.invoke_key);
        } else {
            error = skip(value, 2);
        }
        if (error) return std::nullopt;
    }
    // Whatever follows the root value is trailing content.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;

    // The checks in the tree decoder's order.
    using Out = base::Result<Streamed>;
    Streamed out;
    // For each Member the first test means the name never appeared, the second that its value was
    // of the wrong type, and the double dereference reaches the value.
    if (!members.command) return Out(base::unexpected(texts::post_message_missing("cmd")));
    if (!*members.command) return Out(base::unexpected(members.command->error()));
    out.message.command = std::move(**members.command);
    if (!members.callback) return Out(base::unexpected(texts::post_message_missing("callback")));
    if (!*members.callback) return Out(base::unexpected(members.callback->error()));
    out.message.callback = **members.callback;
    if (!members.error) return Out(base::unexpected(texts::post_message_missing("error")));
    if (!*members.error) return Out(base::unexpected(members.error->error()));
    out.message.error = **members.error;
    if (!members.payload) return Out(base::unexpected(texts::post_message_missing("payload")));
    out.payload_start = members.payload_start;
    out.payload_end = members.payload_end;
    // The order of this list decides which failure is reported: a bad header comes before a bad
    // flag even when the flag stands first in the text.
    for (auto* failure :
         {&members.options_failure, &members.headers_failure, &members.blocked_failure})
        if (*failure) return Out(base::unexpected(std::move(**failure)));
    out.message.headers = std::move(members.headers);
    out.message.custom_protocol_ipc_blocked = members.blocked;
    if (!members.invoke_key)
        return Out(base::unexpected(texts::post_message_missing(k_invoke_key_member)));
    if (!*members.invoke_key) return Out(base::unexpected(members.invoke_key->error()));
    out.message.invoke_key = std::move(**members.invoke_key);
    return Out(std::move(out));
}

}  // namespace

// Takes the text over, so a caller that moves it in spares a copy. A text of exactly
// k_max_call_size bytes is still accepted.
base::Result<PostMessage> decode_post_message_in_place(std::string text) {
    if (text.size() > k_max_call_size) return base::unexpected(texts::call_too_large());
    // Room for the reader's padding lets it read the text in place (no copy when the caller
    // made the room already).
    text.reserve(text.size() + json_padding());
    std::optional<base::Result<Streamed>> streamed;
    {
        // The parser is confined to this block so that its memory is released before the tree
        // decoder may build its own. Nothing in streamed points into it: strings were copied and
        // the payload is held as offsets.
        od::parser parser;
        streamed = decode_streaming(parser, text);
    }
    if (!streamed) return decode_post_message_as_tree(text);
    if (!*streamed) return base::unexpected(streamed->error());
    // The payload moves to the front of the text, which then becomes the payload: no copy.
    Streamed& decoded = **streamed;
    // The tail goes first, because cutting the front would shift the payload and make payload_end
    // wrong. With offsets 12 and 14, the first call leaves 14 bytes and the second leaves the 2
    // bytes of the payload.
    text.erase(decoded.payload_end);
    text.erase(0, decoded.payload_start);
    PostMessage message = std::move(decoded.message);
    message.payload = std::move(text);
    return message;
}

base::Result<PostMessage> decode_post_message(std::string_view text) {
    // Checked here as well, so that an oversized text is refused before it is copied.
    if (text.size() > k_max_call_size) return base::unexpected(texts::call_too_large());
    return decode_post_message_in_place(std::string(text));
}

// The quotes around the argument come from js_string_literal, so none are added here.
std::string console_error_script(std::string_view text) {
    return "console.error(" + js_string_literal(text) + ");";
}

}  // namespace bridge
