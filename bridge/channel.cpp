/*
 * Holds reply bodies until the page asks for them by number, and hands each one out once. insert
 * queues a body under an id; a fetch call reads the id from its header and answers with what take
 * returns. Both queue operations share one mutex.
 */
#include "bridge/channel.hpp"

#include "bridge/names.hpp"
#include "bridge/texts.hpp"

namespace bridge {

bool ChannelQueue::insert(std::uint32_t id, Body body) {
    std::lock_guard lock(m_mutex);
    return m_entries.emplace(id, std::move(body)).second;
}

std::optional<Body> ChannelQueue::take(std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    // Unlinking the node under the lock means two fetches of one id cannot both get the body; the
    // second finds nothing.
    auto node = m_entries.extract(id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

std::string_view ChannelFamily::name() const {
    return k_channel_plugin;
}

bool ChannelFamily::handle(const Invocation& invocation, ReplyHandle reply) {
    if (invocation.command != k_channel_fetch) return false;

    // 1.
    auto header = find_header(invocation.request.headers, k_channel_id_header);
    std::optional<std::uint32_t> id;
    if (header && is_visible_ascii(*header)) id = parse_u32_decimal(*header);
    if (!id) {
        reply.reply(CallReply::failure(texts::k_missing_channel_id));
        return true;
    }

    // 2.
    if (auto body = m_queue.take(*id))
        reply.reply(CallReply::success(std::move(*body)));
    else
        reply.reply(CallReply::failure(texts::k_data_not_found));
    return true;
}

}  // namespace bridge
