/*
 * Drives a Dispatcher through its two entry points, handle_ipc with HTTP-shaped requests and
 * handle_post_message with JSON text, and checks the replies, the dispositions and the lines it
 * reports. The fixture owns the channel queue, the family registry and the collected error lines,
 * and hands them to the dispatchers it builds, so a test can queue data before a call and read the
 * probe family after it. Table-driven suites cover refusals with an empty access table and the
 * failures that follow a grant. Single tests cover late replies, one-time fetches, wrong keys and
 * transport-level answers. The last cases call split_command_name and invoke_keys_equal directly,
 * without a dispatcher.
 */
#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "bridge/channel.hpp"
#include "bridge/family_registry.hpp"
#include "bridge/json_text.hpp"
#include "bridge/limits.hpp"
#include "bridge/names.hpp"
#include "bridge/texts.hpp"

namespace bridge {
namespace {

// Used both by make() and by post(), so a request from post() carries the right key unless the
// test overwrites that header.
constexpr const char* k_key = "0123456789abcdefghij";
// make() gives this URL to the OriginClassifier, so calls from it count as local. The port is part
// of the match: the same host on 8443 is treated as remote.
constexpr const char* k_front_end = "https://terminal.quorvane.io";
// Differs from the front end in host, so the dispatcher treats calls from it as remote.
constexpr const char* k_elsewhere = "https://elsewhere.test";

// Keeps letters, digits, "_", "-" and "." and escapes any other byte, so "plugin:window|set_title"
// becomes "plugin%3Awindow%7Cset_title". A slash is escaped too, which lets a command name contain
// one without adding a path segment.
std::string percent_encode(std::string_view text) {
    std::string out;
    constexpr char k_hex[] = "0123456789ABCDEF";
    for (char c : text) {
        // Plain char may be signed; without the cast a byte such as 0xC3 could turn negative, and
        // the shift below would give a negative index.
        auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || byte == '_' || byte == '-' || byte == '.') {
            out += c;
        } else {
            out += '%';
            // The high four bits come first, then the low four: ":" is 0x3A, so the digits are
            // k_hex[3] and k_hex[10], giving "%3A".
            out += k_hex[byte >> 4];
            out += k_hex[byte & 0xF];
        }
    }
    return out;
}

// Builds a request that passes the decoding steps, so a test fails only on what it changes. The
// callback ids are 10 for success and 20 for error.
HttpRequest post(std::string_view command, std::string_view origin, HeaderList extra = {}) {
    HttpRequest request;
    request.method = "POST";
    request.uri = "ipc://localhost/" + percent_encode(command);
    request.headers = {{"Content-Type", "application/json"},
                       {"Oriel-Invoke-Key", k_key},
                       {"Origin", std::string(origin)},
                       {"Oriel-Callback", "10"},
                       {"Oriel-Error", "20"}};
    // Extra headers are appended and do not replace the standard ones. A test that needs another
    // value for a standard header has to overwrite it in place.
    for (auto& header : extra) request.headers.push_back(std::move(header));
    request.body = "{}";
    return request;
}

// For access entries whose labels are not what the test is about: "*" matches whatever label the
// caller has.
std::vector<GlobPattern> any_label() {
    return {*GlobPattern::parse("*")};
}

// A family that records what it receives and answers only when told to.
class ProbeFamily final : public CommandFamily {
public:
    std::string_view name() const override { return "probe"; }
    // Returning false tells the dispatcher that the family has no such command, which it answers
    // with "Command unknown not found". Returning true without using the reply handle leaves the
    // call open, and handle_ipc then reports Pending.
    bool handle(const Invocation& invocation, ReplyHandle reply) override {
        // Checked before anything is recorded, so a rejected command leaves no trace in the fields
        // below.
        if (invocation.command == "unknown") return false;
        // Stored as strings of its own, because the tests read them after the call has returned.
        commands.emplace_back(invocation.command);
        window = invocation.caller.window;
        // A missing header and an empty one both end up as "", so a test has to send a non-empty
        // value to prove that headers arrive.
        header = std::string(find_header(invocation.request.headers, "X-Probe").value_or(""));
        access_count = invocation.access.size();
        // Keeping the handle is what lets a test answer after handle() has returned.
        pending.push_back(reply);
        return true;
    }
    std::vector<std::string> commands;
    // The window, header and access count hold the values of the latest accepted call only, while
    // commands and pending grow with each one.
    std::string window;
    std::string header;
    std::size_t access_count = 0;
    std::vector<ReplyHandle> pending;
};

// Each test gets a fresh fixture, so queued data, probe records and error lines do not carry over.
// Dispatchers made here use the fixture's registry and queue and must not outlive it.
class DispatcherTest : public testing::Test {
protected:
    DispatcherTest() : registry(make_program_registry(queue)) {
        auto owned = std::make_unique<ProbeFamily>();
        // The raw pointer is taken before the move, since owned is null afterwards. The registry
        // then owns the family, and probe stays usable as long as the registry keeps it.
        probe = owned.get();
        (void)registry.add(std::move(owned));
    }

    // With the default argument the access table is empty, so whatever needs a grant is refused.
    // The lambda captures this and adds each reported line to error_lines.
    Dispatcher make(AccessTable table = {}) {
        return Dispatcher(k_key, std::move(table),
                          OriginClassifier(url::parse(k_front_end), "oriel"), registry, queue,
                          [this](std::string_view line) { error_lines.emplace_back(line); });
    }

    // Responses are kept in a list so that a test can tell no answer, one answer and repeated
    // answers apart.
    struct Outcome {
        Disposition disposition;
        std::vector<HttpResponse> responses;
    };

    // Collects the responses given while handle_ipc runs. The callback refers to the local
    // outcome, so a test that answers later calls handle_ipc itself with a list that lives long
    // enough. Passing std::nullopt as labels stands for a caller whose webview could not be found.
    Outcome call(Dispatcher& dispatcher, HttpRequest request,
                 std::optional<CallerLabels> labels = main_labels()) {
        Outcome outcome{};
        outcome.disposition = dispatcher.handle_ipc(
            labels, std::move(request),
            [&outcome](HttpResponse r) { outcome.responses.push_back(std::move(r)); });
        return outcome;
    }

    // The failure text of a call answered with a reply.
    std::string failure_of(const Outcome& outcome) {
        EXPECT_EQ(outcome.disposition, Disposition::Answered);
        // A fatal ASSERT returns from the function without a value and works only in void
        // functions, so the failure is recorded by hand and an empty text is returned before
        // responses[0] is touched.
        if (outcome.responses.size() != 1) {
            ADD_FAILURE() << "expected one response, got " << outcome.responses.size();
            return {};
        }
        const auto& response = outcome.responses[0];
        // A failed command is still a status 200 answer. The Oriel-Response header marks it as an
        // error, and the body is the failure text as a JSON string. Statuses 405 and 500 are used
        // for transport-level refusals.
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.header("Oriel-Response"), "error");
        return response.body;
    }

    // Both labels are "main"; tests that must tell the window label from the other one pass their
    // own pair.
    static CallerLabels main_labels() { return CallerLabels{"main", "main"}; }

    // Declared before registry because the constructor passes it to make_program_registry, and
    // members are built in declaration order.
    ChannelQueue queue;
    FamilyRegistry registry;
    // Not owned; it points into the family that the registry holds.
    ProbeFamily* probe = nullptr;
    std::vector<std::string> error_lines;
};

// The name also becomes part of the test's name, so it must be unique within the suite and made of
// characters GoogleTest accepts there.
struct GateCase {
    const char* name;
    std::string command;
    const char* origin;
    HeaderList headers;
    std::string expected_failure;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const GateCase& c, std::ostream* os) {
    *os << c.name;
}

class DispatcherGate : public DispatcherTest, public testing::WithParamInterface<GateCase> {};

// Runs each row against an empty access table. Besides the failure text it checks that the probe
// saw nothing and that no error line was written: an ordinary refusal goes to the page only.
TEST_P(DispatcherGate, ProgramTableFailure) {
    const auto& c = GetParam();
    auto dispatcher = make();
    auto outcome = call(dispatcher, post(c.command, c.origin, c.headers));
    EXPECT_EQ(failure_of(outcome), js_string_literal(c.expected_failure));
    EXPECT_TRUE(probe->commands.empty());
    EXPECT_TRUE(error_lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    EmptyTable, DispatcherGate,
    testing::Values(
        GateCase{"FamilyCommandRefused",
                 "plugin:window|set_title",
                 k_front_end,
                 {},
                 "Command plugin:window|set_title not allowed by ACL"},
        GateCase{"EventListenRefused",
                 "plugin:event|listen",
                 k_front_end,
                 {},
                 "Command plugin:event|listen not allowed by ACL"},
        GateCase{"UnknownFamilyRefusedByGate",
                 "plugin:nosuch|x",
                 k_front_end,
                 {},
                 "Command plugin:nosuch|x not allowed by ACL"},
        GateCase{"FamilyWithoutCommand",
                 "plugin:window",
                 k_front_end,
                 {},
                 "Command plugin:window not allowed by ACL"},
        GateCase{"RegisteredButUngrantedFamily",
                 "plugin:probe|go",
                 k_front_end,
                 {},
                 "Command plugin:probe|go not allowed by ACL"},
        GateCase{"ChannelOtherCommand",
                 "plugin:__ORIEL_CHANNEL__|other",
                 k_front_end,
                 {},
                 "Command plugin:__ORIEL_CHANNEL__|other not allowed by ACL"},
        GateCase{"FetchRemoteNoHeader",
                 "plugin:__ORIEL_CHANNEL__|fetch",
                 k_elsewhere,
                 {},
                 "missing channel id header"},
        GateCase{"FetchLocalBadHeader",
                 "plugin:__ORIEL_CHANNEL__|fetch",
                 k_front_end,
                 {{"Oriel-Channel-Id", "-1"}},
                 "missing channel id header"},
        GateCase{"FetchNotAsciiHeader",
                 "plugin:__ORIEL_CHANNEL__|fetch",
                 k_front_end,
                 {{"Oriel-Channel-Id", "5\xC3\xA9"}},
                 "missing channel id header"},
        GateCase{"FetchRemoteNotQueued",
                 "plugin:__ORIEL_CHANNEL__|fetch",
                 k_elsewhere,
                 {{"Oriel-Channel-Id", "5"}},
                 "data not found"},
        GateCase{"FetchLocalNotQueued",
                 "plugin:__ORIEL_CHANNEL__|fetch",
                 k_front_end,
                 {{"oriel-channel-id", "+5"}},
                 "data not found"},
        GateCase{"FetchWithTrailingPart",
                 "plugin:__ORIEL_CHANNEL__|fetch|x",
                 k_elsewhere,
                 {},
                 "Command plugin:__ORIEL_CHANNEL__|fetch|x not allowed by ACL"},
        GateCase{"AppCommandLocal", "my_command", k_front_end, {}, "Command my_command not found"},
        GateCase{"AppCommandAssetAddress",
                 "my_command",
                 "oriel://localhost",
                 {},
                 "Command my_command not found"},
        GateCase{"AppCommandRemote",
                 "my_command",
                 k_elsewhere,
                 {},
                 "Command my_command not allowed by ACL"},
        GateCase{"AppCommandOtherPort",
                 "my_command",
                 "https://terminal.quorvane.io:8443",
                 {},
                 "Command my_command not allowed by ACL"},
        GateCase{"EncodedSlashAndBar",
                 "plugin:window|set/title|x",
                 k_front_end,
                 {},
                 "Command plugin:window|set/title|x not allowed by ACL"},
        GateCase{"EncodedAppName", "a/b|c", k_front_end, {}, "Command a/b|c not found"}),
    [](const auto& info) { return info.param.name; });

struct GrantedCase {
    const char* name;
    std::string command;
    std::string expected_failure;
};

void PrintTo(const GrantedCase& c, std::ostream* os) {
    *os << c.name;
}

class DispatcherGranted : public DispatcherTest, public testing::WithParamInterface<GrantedCase> {};

// With the gate open, the failure text has to come from the step that looks up the family and its
// command. That is why these texts name only a part of the command, not the full name.
TEST_P(DispatcherGranted, PassesTheGateAndReachesTheFamilyStep) {
    const auto& c = GetParam();
    AccessTable table;
    // The table key is the full command name, including anything after a second bar. The empty
    // second label list does not block the grant, since the first list already matches.
    table.allowed[c.command] = {AccessEntry{CallerContext::local(), any_label(), {}}};
    auto dispatcher = make(std::move(table));
    auto outcome = call(dispatcher, post(c.command, k_front_end));
    EXPECT_EQ(failure_of(outcome), js_string_literal(c.expected_failure));
}

// An unknown family is named in the failure, while a known family without the command names the
// command. "plugin:window|a|b" asks for "a", because the second bar ends the command.
// "plugin:menu" has an empty command part, hence the two spaces in "Command  not found".
INSTANTIATE_TEST_SUITE_P(
    Granted, DispatcherGranted,
    testing::Values(
        GrantedCase{"EmptyFamily", "plugin:window|set_title", "Command set_title not found"},
        GrantedCase{"NoSuchFamily", "plugin:nosuch|x", "plugin nosuch not found"},
        GrantedCase{"SecondBarEndsCommand", "plugin:window|a|b", "Command a not found"},
        GrantedCase{"NoBar", "plugin:menu", "Command  not found"},
        GrantedCase{"ChannelNotItsCommand", "plugin:__ORIEL_CHANNEL__|other",
                    "Command other not found"},
        GrantedCase{"ProbeUnknown", "plugin:probe|unknown", "Command unknown not found"}),
    [](const auto& info) { return info.param.name; });

// The same entry is missed in two ways: first by a remote origin with matching labels, then by a
// local origin with labels that match neither list.
TEST_F(DispatcherTest, GrantOnlyCoversItsContextAndLabels) {
    AccessTable table;
    table.allowed["plugin:window|set_title"] = {AccessEntry{
        CallerContext::local(), {*GlobPattern::parse("main")}, {*GlobPattern::parse("main")}}};
    auto dispatcher = make(std::move(table));
    EXPECT_EQ(failure_of(call(dispatcher, post("plugin:window|set_title", k_elsewhere))),
              js_string_literal("Command plugin:window|set_title not allowed by ACL"));
    // Neither "w" nor "v" matches the pattern "main". One matching label would be enough to pass.
    EXPECT_EQ(failure_of(call(dispatcher, post("plugin:window|set_title", k_front_end),
                              CallerLabels{"w", "v"})),
              js_string_literal("Command plugin:window|set_title not allowed by ACL"));
}

// Setting application_commands_gated removes the free pass that application commands otherwise
// have from local origins.
TEST_F(DispatcherTest, GatedApplicationCommandsNeedAnEntryFromLocalOriginsToo) {
    AccessTable gated;
    gated.application_commands_gated = true;
    // make() takes the table by value, so this dispatcher keeps its own copy and the entry added
    // below affects only the second one.
    auto dispatcher = make(gated);
    EXPECT_EQ(failure_of(call(dispatcher, post("my_command", k_front_end))),
              js_string_literal("Command my_command not allowed by ACL"));

    gated.allowed["my_command"] = {AccessEntry{CallerContext::local(), any_label(), {}}};
    auto granted = make(gated);
    // The text changes from "not allowed" to "not found": the call now passes the gate, and no
    // such command exists behind it.
    EXPECT_EQ(failure_of(call(granted, post("my_command", k_front_end))),
              js_string_literal("Command my_command not found"));
}

TEST_F(DispatcherTest, FamilyReceivesTheCallAndMayAnswerLater) {
    // The grant is for the full name; the family gets the command part, up to the second "|".
    AccessTable table;
    // One entry matches through the first label list and the other through the second. Either
    // would allow the call, and the family is handed both, hence the access count of 2.
    table.allowed["plugin:probe|go|ignored"] = {
        AccessEntry{CallerContext::local(), any_label(), {}},
        AccessEntry{CallerContext::local(), {}, any_label()}};
    auto dispatcher = make(std::move(table));
    auto outcome =
        call(dispatcher, post("plugin:probe|go|ignored", k_front_end, {{"X-Probe", "seen"}}),
             CallerLabels{"main", "view"});
    // The probe kept the reply handle without using it, so the call is neither answered nor
    // dropped.
    EXPECT_EQ(outcome.disposition, Disposition::Pending);
    EXPECT_TRUE(outcome.responses.empty());
    ASSERT_EQ(probe->commands, std::vector<std::string>{"go"});
    // The caller's two labels differ here, so mixing them up would show.
    EXPECT_EQ(probe->window, "main");
    EXPECT_EQ(probe->header, "seen");
    EXPECT_EQ(probe->access_count, 2u);
}

TEST_F(DispatcherTest, PendingReplyIsDeliveredOnceWhenGiven) {
    AccessTable table;
    table.allowed["plugin:probe|go"] = {AccessEntry{CallerContext::local(), any_label(), {}}};
    auto dispatcher = make(std::move(table));
    // Declared in the test itself, not inside call(), because the reply arrives after handle_ipc
    // has returned and the callback still writes here.
    std::vector<HttpResponse> responses;
    auto disposition =
        dispatcher.handle_ipc(main_labels(), post("plugin:probe|go", k_front_end),
                              [&](HttpResponse r) { responses.push_back(std::move(r)); });
    EXPECT_EQ(disposition, Disposition::Pending);
    ASSERT_EQ(probe->pending.size(), 1u);
    probe->pending[0].reply(CallReply::success_json("[42]"));
    // The first reply settles the call; this second one must have no effect, so "[42]" stays the
    // only response.
    probe->pending[0].reply(CallReply::success_json("[43]"));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].header("Oriel-Response"), "ok");
    EXPECT_EQ(responses[0].body, "[42]");
}

// Runs with an empty access table: fetching needs no grant and works from a remote and from a
// local origin. The kind of the queued body decides the content type of the answer.
TEST_F(DispatcherTest, QueuedChannelDataIsFetchedOnceFromAnyOrigin) {
    ASSERT_TRUE(queue.insert(5, Body::json(R"({"big":true})")));
    ASSERT_TRUE(queue.insert(6, Body::raw(std::string("\x01\x02", 2))));
    auto dispatcher = make();
    auto json =
        call(dispatcher, post(k_channel_fetch_command, k_elsewhere, {{"Oriel-Channel-Id", "5"}}));
    ASSERT_EQ(json.responses.size(), 1u);
    EXPECT_EQ(json.responses[0].header("Oriel-Response"), "ok");
    EXPECT_EQ(json.responses[0].header("Content-Type"), "application/json");
    EXPECT_EQ(json.responses[0].body, R"({"big":true})");

    auto raw =
        call(dispatcher, post(k_channel_fetch_command, k_front_end, {{"Oriel-Channel-Id", "6"}}));
    ASSERT_EQ(raw.responses.size(), 1u);
    EXPECT_EQ(raw.responses[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(raw.responses[0].body, std::string("\x01\x02", 2));

    // Id 5 was handed out above, and fetching removes it from the queue, so a second request finds
    // nothing even from the front end.
    EXPECT_EQ(failure_of(call(dispatcher, post(k_channel_fetch_command, k_front_end,
                                               {{"Oriel-Channel-Id", "5"}}))),
              js_string_literal("data not found"));
}

TEST_F(DispatcherTest, WrongInvokeKeyInAnyCharacterGetsNoReplyAndOneLine) {
    // The first keys are wrong in length or letter case: empty, one character short, one too long,
    // and the right key with a capital last letter.
    std::vector<std::string> keys = {"", "0123456789abcdefghi", "0123456789abcdefghijk",
                                     "0123456789abcdefghiJ"};
    const std::string right = k_key;
    // Adds one key per position, each differing from the right key in that character alone. With
    // 20 positions and the 4 keys above, 24 keys are tried against 3 commands, 72 calls in all.
    for (std::size_t i = 0; i < right.size(); ++i) {
        std::string wrong = right;
        // The replacement depends on the character already there, so the result is sure to differ
        // from the right key.
        wrong[i] = wrong[i] == 'x' ? 'y' : 'x';
        keys.push_back(wrong);
    }
    auto dispatcher = make();
    for (const auto& key : keys) {
        // Even the fetch command, which passes the gate, is dropped.
        for (const char* command :
             {"plugin:window|set_title", "my_command", "plugin:__ORIEL_CHANNEL__|fetch"}) {
            // Cleared before each call so that the comparison below proves exactly one line per
            // call, not a running total.
            error_lines.clear();
            auto request = post(command, k_front_end);
            // post() has already added the right key, so its value is overwritten here; a second
            // header of the same name would leave the first in place.
            for (auto& [name, value] : request.headers)
                if (name == "Oriel-Invoke-Key") value = key;
            auto outcome = call(dispatcher, request);
            // Dropped means that the page gets no response of any kind, unlike a refused command,
            // which gets an error reply.
            EXPECT_EQ(outcome.disposition, Disposition::Dropped) << key;
            EXPECT_TRUE(outcome.responses.empty()) << key;
            EXPECT_EQ(error_lines, std::vector<std::string>{std::string(texts::k_wrong_invoke_key)})
                << key;
        }
    }
}

// These requests are answered before any command is looked up, with plain statuses instead of
// error replies. A final loop checks the headers that the answers have in common.
TEST_F(DispatcherTest, TransportLevelAnswers) {
    auto dispatcher = make();
    // The command would be refused by the gate, yet the answer is about the webview, so the caller
    // is checked first.
    auto gone = call(dispatcher, post("plugin:window|set_title", k_front_end), std::nullopt);
    ASSERT_EQ(gone.responses.size(), 1u);
    EXPECT_EQ(gone.responses[0].status, 500);
    EXPECT_EQ(gone.responses[0].body, "failed to acquire webview reference");

    HttpRequest options = post("x", k_front_end);
    options.method = "OPTIONS";
    auto preflight = call(dispatcher, options);
    ASSERT_EQ(preflight.responses.size(), 1u);
    EXPECT_EQ(preflight.responses[0].status, 200);
    EXPECT_TRUE(preflight.responses[0].body.empty());
    EXPECT_EQ(preflight.responses[0].header("Access-Control-Allow-Headers"), "*");

    // The method is compared with its case, so "post" is refused just like "GET" and the empty
    // method.
    for (const char* method : {"GET", "PUT", "post", ""}) {
        HttpRequest other = post("x", k_front_end);
        other.method = method;
        auto refused = call(dispatcher, other);
        ASSERT_EQ(refused.responses.size(), 1u);
        EXPECT_EQ(refused.responses[0].status, 405) << method;
        EXPECT_EQ(refused.responses[0].body, "only POST and OPTIONS are allowed");
    }

    // "null" is what browsers send as the Origin of an opaque origin. It does not parse as a URL,
    // so the call cannot be classed as local or remote.
    auto opaque = call(dispatcher, post("x", "null"));
    ASSERT_EQ(opaque.responses.size(), 1u);
    EXPECT_EQ(opaque.responses[0].status, 500);
    EXPECT_EQ(opaque.responses[0].header("Content-Type"), "text/plain");
    EXPECT_EQ(opaque.responses[0].body, "Origin header is not a valid URL");

    // A body over the limit of one call: refused whether the edge left it unread or not.
    HttpRequest unread = post("my_command", k_front_end);
    // The body is still the short "{}", so the flag alone has to cause the refusal.
    unread.body_over_limit = true;
    HttpRequest read = post("my_command", k_front_end);
    // One byte past the limit, with the flag left unset, so this time the size itself has to be
    // noticed.
    read.body.assign(k_max_call_size + 1, 'x');
    std::vector<Outcome> over;
    // Loops over pointers because the elements of a braced list are const and could not be moved
    // from; moving avoids copying the large body.
    for (HttpRequest* request : {&unread, &read}) {
        over.push_back(call(dispatcher, std::move(*request)));
        ASSERT_EQ(over.back().responses.size(), 1u);
        EXPECT_EQ(over.back().responses[0].status, 500);
        EXPECT_EQ(over.back().responses[0].header("Content-Type"), "text/plain");
        EXPECT_EQ(over.back().responses[0].body,
                  "the call is larger than the limit of 64 MiB for one call");
    }

    // Indexing responses[0] is valid here because each of these outcomes was asserted above to
    // hold exactly one response.
    for (const auto& outcome : {gone, preflight, opaque, over[0], over[1]}) {
        EXPECT_EQ(outcome.disposition, Disposition::Answered);
        EXPECT_EQ(outcome.responses[0].header("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(outcome.responses[0].header("Access-Control-Expose-Headers"), "Oriel-Response");
    }
    EXPECT_TRUE(error_lines.empty());
}

// Builds the JSON message of the postMessage route. The options text is spliced in before the key
// as it is, so it must be empty or a complete member ending in a comma, such as "options":{...},
// to keep the JSON valid.
std::string post_message_text(std::string_view command, std::string_view key,
                              std::string_view options = "") {
    return std::string(R"({"cmd":)") + js_string_literal(command) +
           R"(,"callback":10,"error":20,"payload":{},)" + std::string(options) +
           R"("__ORIEL_INVOKE_KEY__":)" + js_string_literal(key) + "}";
}

// Covers the same gate outcomes as the HTTP route, but here the reply is a script run in the page,
// and the page's URL takes the place of the Origin header.
TEST_F(DispatcherTest, PostMessageRepliesByScript) {
    auto dispatcher = make();
    std::vector<std::string> scripts;
    auto evaluate = [&](std::string script) { scripts.push_back(std::move(script)); };

    // The page URL has a path, "/app", and still counts as the front end, since the path plays no
    // part in the origin.
    dispatcher.handle_post_message(main_labels(),
                                   post_message_text("plugin:window|set_title", k_key),
                                   "https://terminal.quorvane.io/app", evaluate);
    dispatcher.handle_post_message(main_labels(), post_message_text("my_command", k_key),
                                   "https://terminal.quorvane.io/app", evaluate);
    dispatcher.handle_post_message(main_labels(), post_message_text("my_command", k_key),
                                   "https://elsewhere.test/", evaluate);
    // Headers travel inside the options member on this route. Id 9 was never queued, so the fetch
    // passes the gate and then finds no data.
    dispatcher.handle_post_message(
        main_labels(),
        post_message_text(k_channel_fetch_command, k_key,
                          R"("options":{"headers":{"Oriel-Channel-Id":"9"}},)"),
        "https://elsewhere.test/", evaluate);
    // Comparing the whole list proves one script per call, in call order. The ids 10 and 20 come
    // from the message text.
    EXPECT_EQ(
        scripts,
        (std::vector<std::string>{
            reply_to_script(
                CallReply::failure("Command plugin:window|set_title not allowed by ACL"), 10, 20),
            reply_to_script(CallReply::failure("Command my_command not found"), 10, 20),
            reply_to_script(CallReply::failure("Command my_command not allowed by ACL"), 10, 20),
            reply_to_script(CallReply::failure("data not found"), 10, 20)}));
    EXPECT_TRUE(error_lines.empty());
}

// A message that cannot be turned into a call is reported by a console.error script instead of
// through the callback ids. A wrong key produces no script at all.
TEST_F(DispatcherTest, PostMessageFailuresGoToTheConsoleOrNowhere) {
    auto dispatcher = make();
    std::vector<std::string> scripts;
    auto evaluate = [&](std::string script) { scripts.push_back(std::move(script)); };

    // "a b" contains a space, which a header name may not have, so the message is rejected before
    // its command is considered.
    dispatcher.handle_post_message(
        main_labels(), post_message_text("x", k_key, R"("options":{"headers":{"a b":"v"}},)"),
        k_front_end, evaluate);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0], "console.error(" + js_string_literal("invalid header `a b` `v`") + ");");

    scripts.clear();
    dispatcher.handle_post_message(main_labels(), post_message_text("x", k_key), "not a url",
                                   evaluate);
    EXPECT_EQ(scripts, std::vector<std::string>{
                           "console.error(" + js_string_literal(texts::k_page_url_not_url) + ");"});

    scripts.clear();
    // As on the HTTP route, the page learns nothing about the wrong key, and the error line is the
    // only sign of it.
    dispatcher.handle_post_message(main_labels(), post_message_text("x", "wrong"), k_front_end,
                                   evaluate);
    EXPECT_TRUE(scripts.empty());
    EXPECT_EQ(error_lines, std::vector<std::string>{std::string(texts::k_wrong_invoke_key)});
}

// Here the name is also the input to split. No name generator is used for this suite, so such
// values need not be valid test names.
struct SplitCase {
    const char* name;
    bool is_family;
    const char* family;
    const char* command;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitCommandName : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandName, FamilyAndCommandParts) {
    const auto& c = GetParam();
    auto split = split_command_name(c.name);
    EXPECT_EQ(split.is_family, c.is_family) << c.name;
    EXPECT_EQ(split.family, c.family) << c.name;
    EXPECT_EQ(split.command, c.command) << c.name;
}

// The "plugin:" prefix is matched with its case and needs the colon; without it is_family is false
// and both parts are empty. Either part of a family name may be empty as well: "plugin:a||b" gives
// the family "a" and an empty command, because the second bar ends it at once.
INSTANTIATE_TEST_SUITE_P(
    Names, SplitCommandName,
    testing::Values(SplitCase{"plugin:window|set_title", true, "window", "set_title"},
                    SplitCase{"plugin:window", true, "window", ""},
                    SplitCase{"plugin:window|a|b", true, "window", "a"},
                    SplitCase{"plugin:a||b", true, "a", ""}, SplitCase{"plugin:|x", true, "", "x"},
                    SplitCase{"plugin:", true, "", ""}, SplitCase{"window|x", false, "", ""},
                    SplitCase{"Plugin:window|x", false, "", ""}, SplitCase{"plugin", false, "", ""},
                    SplitCase{"", false, "", ""}));

// Differences in length, in letter case and in the last character must all count. Two empty keys
// are equal, so this comparison does not itself rule out an empty key.
TEST(InvokeKeysEqual, OnlyTheSameTextIsEqual) {
    EXPECT_TRUE(invoke_keys_equal("abc", "abc"));
    EXPECT_TRUE(invoke_keys_equal("", ""));
    for (const char* other : {"", "ab", "abcd", "abd", "Abc", "ab\0"})
        EXPECT_FALSE(invoke_keys_equal("abc", other)) << other;
    // The explicit length of 4 keeps the trailing NUL, which a conversion from a plain C string
    // would cut off.
    EXPECT_FALSE(invoke_keys_equal("abc", std::string_view("abc\0", 4)));
}

}  // namespace
}  // namespace bridge
