/*
 * Turns a call from either transport into one checked dispatch to a command family. handle_ipc and
 * handle_post_message each build a CallRequest and wrap their output function in a ReplyHandle, so
 * dispatch need not know whether an HTTP response or a script results. dispatch checks the key,
 * then access, then looks up the family, and a failure at any step ends the call there. Errors
 * found before a call exists bypass the reply handle and go straight to respond or evaluate.
 */
#include "bridge/dispatcher.hpp"

#include "bridge/access_decision.hpp"
#include "bridge/channel.hpp"
#include "bridge/limits.hpp"
#include "bridge/names.hpp"
#include "bridge/post_message.hpp"
#include "bridge/texts.hpp"

namespace bridge {

// The parts are views into name, which must outlive them. "plugin:window" has no bar, so the
// family is "window" and the command is empty; "plugin:a|b|c" gives "a" and "b", and the rest is
// ignored.
CommandName split_command_name(std::string_view name) {
    CommandName out;
    if (name.substr(0, k_plugin_prefix.size()) != k_plugin_prefix) return out;
    out.is_family = true;
    std::string_view rest = name.substr(k_plugin_prefix.size());
    auto bar = rest.find('|');
    out.family = rest.substr(0, bar);
    if (bar != std::string_view::npos) {
        std::string_view command = rest.substr(bar + 1);
        out.command = command.substr(0, command.find('|'));
    }
    return out;
}

bool invoke_keys_equal(std::string_view expected, std::string_view given) {
    // Every byte of the expected key is looked at whatever the given text holds.
    unsigned difference = expected.size() == given.size() ? 0u : 1u;
    // A length mismatch has already set difference to 1, and OR never clears a bit: "ab" against
    // "abc" finds equal bytes here yet still returns false.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto given_byte = i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
        difference |= static_cast<unsigned char>(expected[i]) ^ given_byte;
    }
    return difference == 0;
}

Dispatcher::Dispatcher(std::string invoke_key, AccessTable table, OriginClassifier classifier,
                       FamilyRegistry& families, ChannelQueue& channel, ErrorSink error_sink)
    : m_invoke_key(std::move(invoke_key)),
      m_table(std::move(table)),
      m_classifier(std::move(classifier)),
      m_families(families),
      m_channel(channel),
      m_error_sink(std::move(error_sink)) {}

Disposition Dispatcher::dispatch(const CallerLabels& labels, const CallRequest& call,
                                 const ReplyHandle& reply) {
    // 1. Classify the origin.
    OriginClass origin = m_classifier.classify(call.origin);

    // 2. The invoke key: a wrong one is reported once on standard error and never answered.
    if (!invoke_keys_equal(m_invoke_key, call.invoke_key)) {
        if (m_error_sink) m_error_sink(texts::k_wrong_invoke_key);
        return Disposition::Dropped;
    }

    // 3. The access decision.
    auto entries = decide(m_table, call.command, labels.window, labels.webview, origin);

    // 4. Family and command.
    CommandName name = split_command_name(call.command);

    // 5. The gate.
    bool gated = name.is_family || origin.is_remote() || m_table.application_commands_gated;
    // The fetch command passes even with no entry, and its family then sees an empty access list.
    // An ungated local application command also gets past here, only to end in the not-found reply
    // below.
    if (gated && call.command != k_channel_fetch_command && !entries) {
        reply.reply(CallReply::failure(texts::not_allowed_by_acl(call.command)));
        return Disposition::Answered;
    }

    static const std::vector<AccessEntry> k_no_entries;
    const std::vector<AccessEntry>& access = entries ? *entries : k_no_entries;

    // 6. Family command.
    if (name.is_family) {
        CommandFamily* family = m_families.find(name.family);
        if (!family) {
            reply.reply(CallReply::failure(texts::plugin_not_found(name.family)));
            return Disposition::Answered;
        }
        // The invocation only refers to storage owned by dispatch or its callers, so a family that
        // answers later must copy what it needs before handle returns.
        Invocation invocation{name.command, labels, call, access};
        if (!family->handle(invocation, reply)) {
            reply.reply(CallReply::failure(texts::command_not_found(name.command)));
            return Disposition::Answered;
        }
        // The family received a copy of the handle, so this relies on copies sharing the replied
        // state; otherwise an immediate answer would be reported as Pending.
        return reply.replied() ? Disposition::Answered : Disposition::Pending;
    }

    // 7. Application command: no handler is registered.
    reply.reply(CallReply::failure(texts::command_not_found(call.command)));
    return Disposition::Answered;
}

Disposition Dispatcher::handle_ipc(const std::optional<CallerLabels>& labels, HttpRequest request,
                                   std::function<void(HttpResponse)> respond) {
    // The handler outlives its web view only to answer this.
    if (!labels) {
        respond(plain_text_response(500, texts::k_webview_gone));
        return Disposition::Answered;
    }
    if (request.method == "OPTIONS") {
        respond(options_response());
        return Disposition::Answered;
    }
    if (request.method != "POST") {
        respond(plain_text_response(405, texts::k_method_not_allowed));
        return Disposition::Answered;
    }
    // A body over the limit of one call is refused before anything of it is read or parsed.
    if (request.body_over_limit || request.body.size() > k_max_call_size) {
        respond(plain_text_response(500, texts::call_too_large()));
        return Disposition::Answered;
    }
    auto call = decode_ipc_post(std::move(request));
    if (!call) {
        respond(plain_text_response(500, call.error()));
        return Disposition::Answered;
    }
    // respond is moved away here, so the error paths that call it directly must come first; from
    // now on the call is answered only through reply.
    ReplyHandle reply([respond = std::move(respond)](const CallReply& result) {
        respond(reply_to_http_response(result));
    });
    return dispatch(*labels, *call, reply);
}

void Dispatcher::handle_post_message(const CallerLabels& labels, std::string text,
                                     std::string_view page_url,
                                     std::function<void(std::string script)> evaluate) {
    auto message = decode_post_message_in_place(std::move(text));
    if (!message) {
        evaluate(console_error_script(message.error()));
        return;
    }
    // The origin is taken from page_url, not from a field of the posted message.
    auto origin = url::parse(page_url);
    if (!origin) {
        evaluate(console_error_script(texts::k_page_url_not_url));
        return;
    }
    CallRequest call;
    call.command = std::move(message->command);
    call.callback = message->callback;
    call.error = message->error;
    call.origin = std::move(*origin);
    call.body = Body::json(std::move(message->payload));
    call.headers = std::move(message->headers);
    call.invoke_key = std::move(message->invoke_key);

    // call is destroyed when this method returns, so both ids are copied into the closure for a
    // family that replies later.
    ReplyHandle reply([evaluate = std::move(evaluate), callback = call.callback,
                       error = call.error](const CallReply& result) {
        evaluate(reply_to_script(result, callback, error));
    });
    (void)dispatch(labels, call, reply);
}

}  // namespace bridge
