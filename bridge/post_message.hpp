#pragma once

// Decoding the message a page posts on the post-message transport.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/http.hpp"

namespace bridge {

struct PostMessage {
    std::string command;                       // "cmd"
    std::uint32_t callback = 0;                // "callback"
    std::uint32_t error = 0;                   // "error"
    std::string payload;                       // "payload", as JSON text
    HeaderList headers;                        // "options"."headers"
    bool custom_protocol_ipc_blocked = false;  // "options"."customProtocolIpcBlocked"
    std::string invoke_key;                    // the invoke-key member
};

// A header a page may pass: its name a valid HTTP token, its value free of control characters
// (tab is allowed, as in HTTP field values).
bool is_valid_header(std::string_view name, std::string_view value);

// Fails with a text meant for the page's console. A text longer than the limit of one call is
// refused before it is read. The text is read in one pass without building a tree of it, and the
// payload is cut out of the text it came in (the text's storage becomes the payload's): beyond
// the text, decoding costs the reader's index (four bytes per structural character) and the
// strings it unescapes. Only a text that is not valid JSON is read again as a tree, for the
// reader's own failure text. Give the text spare capacity of json_padding() to spare a copy.
base::Result<PostMessage> decode_post_message_in_place(std::string text);
base::Result<PostMessage> decode_post_message(std::string_view text);

// The same decoding by the reader's document tree, which costs several times the text: the
// outcome is the same for every text (the payload minified). The decoder above hands it the
// texts that are not valid JSON, for the reader's own failure text.
base::Result<PostMessage> decode_post_message_as_tree(std::string_view text);

// "console.error(<text as a JSON string>);" for a decoding failure.
std::string console_error_script(std::string_view text);

}  // namespace bridge
