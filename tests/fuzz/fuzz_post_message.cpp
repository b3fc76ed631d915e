// The post-message path: the decoder and the dispatcher with the program's families.

#include <cstdint>
#include <string_view>

#include "bridge/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/family_registry.hpp"
#include "bridge/post_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bridge::ChannelQueue queue;
    static bridge::FamilyRegistry registry = bridge::make_program_registry(queue);
    static bridge::Dispatcher dispatcher(
        "0123456789abcdefghij", bridge::AccessTable{},
        bridge::OriginClassifier(url::parse("https://terminal.quorvane.io/"), "oriel"), registry,
        queue, [](std::string_view) {});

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
