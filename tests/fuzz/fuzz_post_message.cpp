// The post-message path: the decoder and the dispatcher with the program's families.

#include <cstdint>
#include <string_view>

#include "bridge/post_message.hpp"
#include "tests/fuzz/program_dispatcher.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bridge::Dispatcher& dispatcher = program_dispatcher();

    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = bridge::decode_post_message(text);
    int scripts = 0;
    dispatcher.handle_post_message(bridge::CallerLabels{"main", "main"}, text,
                                   "https://terminal.quorvane.io/app", [&](std::string script) {
                                       ++scripts;
                                       // Scripts are ASCII whatever the message held.
                                       for (char c : script)
                                           if (static_cast<unsigned char>(c) >= 0x80)
                                               __builtin_trap();
                                   });
    // An undecodable message gets its console error; a decodable one a reply or nothing.
    if (scripts > 1 || (!decoded && scripts != 1)) __builtin_trap();
    return 0;
}
