#pragma once

// The entry point of the web-view glue: both transports come in here on the main thread.
//
// Unanswered calls are bounded as follows. A post-message keeps nothing: its reply, when one
// comes, is a script handed to `evaluate`, and a dropped or undecodable message leaves no state
// behind. A scheme request that this side drops (wrong invoke key) is reported as
// Disposition::Dropped; the engine's request object then belongs to the glue, which keeps at
// most a fixed number of such requests and a fixed number of bytes of their bodies per web view
// (the oldest finished with an error first when a new one does not fit) and releases all of
// them when their page is replaced or the web view goes. A Pending request is answered through
// `respond` when its family replies. A call over the size limit of one call (limits.hpp) is
// refused on either transport before it is parsed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/access_table.hpp"
#include "bridge/command_family.hpp"
#include "bridge/family_registry.hpp"
#include "bridge/http.hpp"
#include "bridge/ipc_request.hpp"
#include "bridge/origin_class.hpp"
#include "bridge/reply.hpp"

namespace bridge {

class ChannelQueue;

enum class Disposition {
    Answered,  // the reply (or the transport's error response) has been given
    Pending,   // a family took the call and answers later through the reply handle
    Dropped,   // wrong invoke key: no reply will ever come
};

// A command name split into its family and command parts.
struct CommandName {
    bool is_family = false;    // begins with "plugin:"
    std::string_view family;   // text after "plugin:" up to the first "|"
    std::string_view command;  // text between the first "|" and the next "|" or the end
};
CommandName split_command_name(std::string_view name);

// Compares two keys in time that depends only on their lengths.
bool invoke_keys_equal(std::string_view expected, std::string_view given);

class Dispatcher {
public:
    using ErrorSink = std::function<void(std::string_view line)>;

    // The registry and the queue must outlive the dispatcher; the table and the classifier
    // are kept by value (both are read-only for the run, so calls need no lock).
    Dispatcher(std::string invoke_key, AccessTable table, OriginClassifier classifier,
               FamilyRegistry& families, ChannelQueue& channel, ErrorSink error_sink);

    // One request of the "ipc" scheme. labels: the web view the handler is bound to, nullopt
    // when that web view is gone. respond is called at most once, before this returns unless
    // the result is Pending.
    Disposition handle_ipc(const std::optional<CallerLabels>& labels, HttpRequest request,
                           std::function<void(HttpResponse)> respond);

    // One message posted by a page of the web view with these labels; page_url is the page's
    // current URL. evaluate receives at most one script to run in that page: the reply, or a
    // console error when the message does not decode.
    // The text is taken by value: the payload is cut out of it without a copy.
    void handle_post_message(const CallerLabels& labels, std::string text,
                             std::string_view page_url,
                             std::function<void(std::string script)> evaluate);

    // Dispatches one decoded call, in this order:
    //   1. classify the call's origin (local or remote);
    //   2. check the invoke key: a wrong one is reported once on standard error and the call is
    //      dropped, never answered;
    //   3. look the command up in the access table;
    //   4. split the name into family and command;
    //   5. the gate: a family command, a remote caller, or a gated application command needs
    //      an allowing entry (the channel's fetch command excepted), else "not allowed by ACL";
    //   6. a family command goes to its family ("plugin not found" / "command not found");
    //   7. an application command has no handler: "not found".
    Disposition dispatch(const CallerLabels& labels, const CallRequest& call,
                         const ReplyHandle& reply);

    ChannelQueue& channel() { return m_channel; }

private:
    std::string m_invoke_key;
    AccessTable m_table;
    OriginClassifier m_classifier;
    FamilyRegistry& m_families;
    ChannelQueue& m_channel;
    ErrorSink m_error_sink;
};

}  // namespace bridge
