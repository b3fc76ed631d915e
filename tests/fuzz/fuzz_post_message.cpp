// The post-message path: the decoder and the dispatcher with the program's families.

#include <simdjson.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/limits.hpp"
#include "bridge/names.hpp"
#include "bridge/post_message.hpp"
#include "tests/fuzz/program_dispatcher.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bridge::Dispatcher& dispatcher = program_dispatcher();

    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = bridge::decode_post_message(text);
    // The streaming decoder and the tree agree on every text.
    auto tree = bridge::decode_post_message_as_tree(text);
    if (decoded.has_value() != tree.has_value()) __builtin_trap();
    if (!decoded) {
        if (text.size() <= bridge::k_max_call_size && decoded.error() != tree.error())
            __builtin_trap();
    } else {
        // The payload as the tree writes it.
        simdjson::dom::parser parser;
        simdjson::dom::element payload;
        if (parser.parse(decoded->payload).get(payload)) __builtin_trap();
        if (simdjson::to_string(payload) != tree->payload || decoded->command != tree->command ||
            decoded->callback != tree->callback || decoded->error != tree->error ||
            decoded->headers != tree->headers || decoded->invoke_key != tree->invoke_key ||
            decoded->custom_protocol_ipc_blocked != tree->custom_protocol_ipc_blocked)
            __builtin_trap();
    }
    // The program's strongest property: no call is ever answered as a success, so no reply
    // script calls a success callback (unless the page gave the same id for both).
    std::string success_call;
    if (decoded && decoded->callback != decoded->error)
        success_call = std::string(bridge::k_bridge_object) + ".runCallback(" +
                       std::to_string(decoded->callback) + ",";
    int scripts = 0;
    dispatcher.handle_post_message(
        bridge::CallerLabels{"main", "main"}, std::string(text), "https://terminal.quorvane.io/app",
        [&](std::string script) {
            ++scripts;
            if (!success_call.empty() && script.rfind(success_call, 0) == 0) __builtin_trap();
            // Scripts are ASCII whatever the message held.
            for (char c : script)
                if (static_cast<unsigned char>(c) >= 0x80) __builtin_trap();
        });
    // An undecodable message gets its console error; a decodable one a reply or nothing.
    if (scripts > 1 || (!decoded && scripts != 1)) __builtin_trap();
    return 0;
}
