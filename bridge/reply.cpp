/*
 * Carries a call's single reply to the page, either as an HTTP response or as a script that runs a
 * callback. ReplyHandle keeps its state in a shared block, so its copies agree on whether a reply
 * was given. Both output forms read the reply's kind to tell success from failure and raw bytes
 * from JSON.
 */
#include "bridge/reply.hpp"

#include "bridge/ipc_request.hpp"
#include "bridge/json_text.hpp"
#include "bridge/names.hpp"

namespace bridge {

CallReply CallReply::success(Body body) {
    return body.kind == Body::Kind::Json ? success_json(std::move(body.data))
                                         : success_raw(std::move(body.data));
}

CallReply CallReply::failure(std::string_view text) {
    return failure_json(js_string_literal(text));
}

ReplyHandle::ReplyHandle(Deliver deliver) : m_state(std::make_shared<State>()) {
    m_state->deliver = std::move(deliver);
}

// The flag is tested and set under one lock, so of two racing threads exactly one delivers. True
// is returned even if the deliverer is empty.
bool ReplyHandle::reply(CallReply reply) const {
    Deliver deliver;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->used) return false;
        m_state->used = true;
        // The swap empties the shared state, so whatever the deliverer captured is released after
        // this call, not with the last handle.
        deliver.swap(m_state->deliver);
    }
    // Delivered outside the lock: the deliverer may itself look at the handle.
    if (deliver) deliver(std::move(reply));
    return true;
}

bool ReplyHandle::replied() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->used;
}

HttpResponse reply_to_http_response(const CallReply& reply) {
    HttpResponse response;
    response.status = 200;
    bool raw = reply.kind() == CallReply::Kind::SuccessRaw;
    response.headers.emplace_back("Content-Type",
                                  raw ? "application/octet-stream" : "application/json");
    response.headers.emplace_back(std::string(k_response_header),
                                  reply.kind() == CallReply::Kind::Failure ? "error" : "ok");
    add_cors_headers(response);
    response.body = reply.data();
    return response;
}

namespace {

std::string run_callback(std::uint32_t id, std::string_view expression) {
    std::string script(k_bridge_object);
    script += ".runCallback(";
    script += std::to_string(id);
    script += ", ";
    script += expression;
    script += ");";
    return script;
}

std::string json_parse_expression(std::string_view json_text) {
    return "JSON.parse(" + js_string_literal(json_text) + ")";
}

}  // namespace

std::string reply_to_script(const CallReply& reply, std::uint32_t callback, std::uint32_t error) {
    switch (reply.kind()) {
        case CallReply::Kind::SuccessRaw:
            // Raw bytes skip the JSON check below.
            return run_callback(callback, json_byte_array(reply.data()));
        case CallReply::Kind::SuccessJson:
        case CallReply::Kind::Failure:
            break;
    }
    // 3. A text the page could not parse never reaches JSON.parse: its error goes instead.
    if (auto failure = json_error_of_view(reply.data()))
        return run_callback(error, js_string_literal(*failure));
    // 1.-2. Failure to the error identifier, success to the success identifier.
    auto id = reply.kind() == CallReply::Kind::Failure ? error : callback;
    // With callback 7 and the data 12, the script ends in .runCallback(7, JSON.parse("12"));
    return run_callback(id, json_parse_expression(reply.data()));
}

}  // namespace bridge
