#pragma once

// The dispatcher as the program builds it (its families, its empty access table, a front end),
// made once per fuzzing process.

#include <string_view>

#include "bridge/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/family_registry.hpp"

inline bridge::Dispatcher& program_dispatcher() {
    static bridge::ChannelQueue queue;
    static bridge::FamilyRegistry registry = bridge::make_program_registry(queue);
    static bridge::Dispatcher dispatcher(
        "0123456789abcdefghij", bridge::AccessTable{},
        bridge::OriginClassifier(url::parse("https://terminal.quorvane.io/"), "oriel"), registry,
        queue, [](std::string_view) {});
    return dispatcher;
}
