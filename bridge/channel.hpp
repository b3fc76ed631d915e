#pragma once

// The channel plugin and its per-application data queue.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "bridge/body.hpp"
#include "bridge/command_family.hpp"

namespace bridge {

// Reply bodies too large to be evaluated in the page, waiting for the page to fetch them.
// One lock; each operation takes it for a single insert or a single removal.
class ChannelQueue {
public:
    // Returns false (and keeps the old body) when the identifier is already queued.
    bool insert(std::uint32_t id, Body body);
    // Takes the entry out, if queued.
    std::optional<Body> take(std::uint32_t id);

private:
    std::mutex m_mutex;
    std::map<std::uint32_t, Body> m_entries;
};

// "__ORIEL_CHANNEL__" with its one command, "fetch":
//  1. the channel-data header must be visible ASCII and an unsigned 32-bit decimal number,
//     else "missing channel id header";
//  2. the queued body of that identifier is taken out and is the success; none queued:
//     "data not found".
class ChannelFamily final : public CommandFamily {
public:
    explicit ChannelFamily(ChannelQueue& queue) : m_queue(queue) {}
    std::string_view name() const override;
    bool handle(const Invocation& invocation, ReplyHandle reply) override;

private:
    ChannelQueue& m_queue;
};

}  // namespace bridge
