#pragma once

// A native command family ("plugin:<family>|<command>").

#include <string_view>
#include <vector>

#include "bridge/access_table.hpp"
#include "bridge/ipc_request.hpp"
#include "bridge/reply.hpp"

namespace bridge {

// Labels of the calling web view and of its window.
struct CallerLabels {
    std::string window;
    std::string webview;
};

// What a family receives for one call.
struct Invocation {
    std::string_view command;  // the command part of the name
    const CallerLabels& caller;
    const CallRequest& request;  // body and headers
    // The entries the access decision returned; empty when the call passed the gate without a
    // decision (the channel fetch command).
    const std::vector<AccessEntry>& access;
};

class CommandFamily {
public:
    virtual ~CommandFamily() = default;
    virtual std::string_view name() const = 0;
    // Returns whether the family knows the command. A family that knows it answers through
    // the handle, now or later; one that does not leaves the handle alone.
    virtual bool handle(const Invocation& invocation, ReplyHandle reply) = 0;
};

}  // namespace bridge
