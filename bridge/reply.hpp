#pragma once

// A call's reply, the handle that gives it up once, and the two ways a reply reaches the page.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/body.hpp"
#include "bridge/http.hpp"

namespace bridge {

class CallReply {
public:
    enum class Kind { SuccessJson, SuccessRaw, Failure };

    static CallReply success_json(std::string json_text) {
        return CallReply(Kind::SuccessJson, std::move(json_text));
    }
    static CallReply success_raw(std::string bytes) {
        return CallReply(Kind::SuccessRaw, std::move(bytes));
    }
    static CallReply success(Body body);
    // A failure whose value is the given JSON text.
    static CallReply failure_json(std::string json_value) {
        return CallReply(Kind::Failure, std::move(json_value));
    }
    // A failure whose value is the text as a JSON string (every failure this program makes).
    static CallReply failure(std::string_view text);

    Kind kind() const { return m_kind; }
    // The JSON text (success or failure value) or the raw bytes.
    const std::string& data() const { return m_data; }

private:
    CallReply(Kind kind, std::string data) : m_kind(kind), m_data(std::move(data)) {}
    Kind m_kind;
    std::string m_data;
};

// Shared between a call and whoever answers it, usable from any thread: the first reply is
// delivered, every later one is ignored. Copies share the same state.
class ReplyHandle {
public:
    using Deliver = std::function<void(CallReply)>;
    explicit ReplyHandle(Deliver deliver);

    // Delivers the reply on the calling thread, unless a reply was given before. Returns
    // whether this reply was the one delivered.
    bool reply(CallReply reply) const;
    bool replied() const;

private:
    struct State {
        mutable std::mutex mutex;
        Deliver deliver;  // empty once used
        bool used = false;
    };
    std::shared_ptr<State> m_state;
};

// Status 200, the response header "ok" or "error", the CORS headers, and:
// failure and JSON success as "application/json", raw bytes as "application/octet-stream".
HttpResponse reply_to_http_response(const CallReply& reply);

// window.__ORIEL_BRIDGE__.runCallback(<id>, <value>); for the post-message transport.
// JSON text goes in as JSON.parse("<escaped literal>") so that no text can end the literal or
// the call early; raw bytes as an array of numbers. A reply whose JSON text does not parse
// goes to the error identifier as the reader's error text instead.
std::string reply_to_script(const CallReply& reply, std::uint32_t callback, std::uint32_t error);

}  // namespace bridge
