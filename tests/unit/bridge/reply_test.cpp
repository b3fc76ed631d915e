#include "bridge/reply.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <vector>

#include "bridge/json_text.hpp"
#include "bridge/post_message.hpp"
#include "node_eval.hpp"

namespace bridge {
namespace {

TEST(ReplyHandle, GivesUpItsReplyOnceAcrossCopies) {
    std::vector<std::string> delivered;
    ReplyHandle handle([&](CallReply reply) { delivered.push_back(reply.data()); });
    ReplyHandle copy = handle;
    EXPECT_FALSE(handle.replied());
    EXPECT_TRUE(copy.reply(CallReply::success_json("1")));
    EXPECT_FALSE(handle.reply(CallReply::success_json("2")));
    EXPECT_FALSE(copy.reply(CallReply::failure("late")));
    EXPECT_TRUE(handle.replied());
    EXPECT_EQ(delivered, std::vector<std::string>{"1"});
}

TEST(ReplyHandle, ExactlyOneOfManyThreadsDelivers) {
    std::atomic<int> deliveries{0};
    std::atomic<int> winners{0};
    ReplyHandle handle([&](CallReply) { deliveries.fetch_add(1); });
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            if (handle.reply(CallReply::success_json(std::to_string(i)))) winners.fetch_add(1);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(deliveries.load(), 1);
    EXPECT_EQ(winners.load(), 1);
}

struct HttpReplyCase {
    const char* name;
    CallReply reply;
    const char* content_type;
    const char* response_header;
    std::string body;
};

void PrintTo(const HttpReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyToHttpResponse : public testing::TestWithParam<HttpReplyCase> {};

TEST_P(ReplyToHttpResponse, StatusHeadersAndBody) {
    const auto& c = GetParam();
    auto response = reply_to_http_response(c.reply);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Type"), c.content_type);
    EXPECT_EQ(response.header("Oriel-Response"), c.response_header);
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(response.header("Access-Control-Expose-Headers"), "Oriel-Response");
    EXPECT_EQ(response.body, c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyToHttpResponse,
    testing::Values(HttpReplyCase{"Failure", CallReply::failure("Command x not found"),
                                  "application/json", "error", "\"Command x not found\""},
                    HttpReplyCase{"FailureValue", CallReply::failure_json(R"({"code":1})"),
                                  "application/json", "error", R"({"code":1})"},
                    HttpReplyCase{"Json", CallReply::success_json(R"([1,"two"])"),
                                  "application/json", "ok", R"([1,"two"])"},
                    HttpReplyCase{"Raw", CallReply::success_raw(std::string("\x00\xFF", 2)),
                                  "application/octet-stream", "ok", std::string("\x00\xFF", 2)}),
    [](const auto& info) { return info.param.name; });

// Texts that must reach the page unchanged (or with U+FFFD for what is not UTF-8).
struct EscapeCase {
    const char* name;
    std::string text;
    std::string expected;  // as UTF-8
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string k_replacement = "\xEF\xBF\xBD";

class ScriptEscaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(ScriptEscaping, LiteralIsAsciiAndDecodesToTheText) {
    const auto& c = GetParam();
    auto literal = js_string_literal(c.text);
    ASSERT_GE(literal.size(), 2u);
    EXPECT_EQ(literal.front(), '"');
    EXPECT_EQ(literal.back(), '"');
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        auto byte = static_cast<unsigned char>(literal[i]);
        EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "raw byte " << int(byte) << " in " << literal;
        EXPECT_NE(byte, '<') << literal;
        if (byte == '"') {
            EXPECT_EQ(literal[i - 1], '\\') << literal;
        }
    }
    // The literal is also a JSON string: the JSON reader gets the text back.
    EXPECT_EQ(testing_node::string_value(literal), c.expected);
}

TEST_P(ScriptEscaping, FailureScriptHandsTheTextToRunCallback) {
    const auto& c = GetParam();
    auto script = reply_to_script(CallReply::failure(c.text), 11, 22);
    EXPECT_EQ(script.rfind("window.__ORIEL_BRIDGE__.runCallback(22, ", 0), 0u) << script;
    if (!testing_node::available()) GTEST_SKIP() << "node is not installed";
    auto output = testing_node::run(script);
    ASSERT_TRUE(output);
    auto calls = testing_node::parse_calls(*output);
    ASSERT_EQ(calls.size(), 1u) << *output;
    EXPECT_EQ(calls[0].function, "runCallback");
    ASSERT_EQ(calls[0].arguments.size(), 2u);
    EXPECT_EQ(calls[0].arguments[0], "22");
    EXPECT_EQ(testing_node::string_value(calls[0].arguments[1]), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ScriptEscaping,
    testing::Values(EscapeCase{"Plain", "Command x not found", "Command x not found"},
                    EscapeCase{"Quotes", "a\"b'c`d", "a\"b'c`d"},
                    EscapeCase{"Backslashes", "\\\\\"\\", "\\\\\"\\"},
                    EscapeCase{"BreakOut", "\");alert(1);(\"", "\");alert(1);(\""},
                    EscapeCase{"ScriptTag", "</script><script>alert(1)</script>",
                               "</script><script>alert(1)</script>"},
                    EscapeCase{"LineSeparators",
                               "a\xE2\x80\xA8"
                               "b\xE2\x80\xA9"
                               "c",
                               "a\xE2\x80\xA8"
                               "b\xE2\x80\xA9"
                               "c"},
                    EscapeCase{"Controls", std::string("\x00\x01\n\r\t\x1F\x7F", 7),
                               std::string("\x00\x01\n\r\t\x1F\x7F", 7)},
                    EscapeCase{"NonAscii", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                               "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                    EscapeCase{"LoneSurrogate", "a\xED\xA0\x80z",
                               "a" + k_replacement + k_replacement + k_replacement + "z"},
                    EscapeCase{"InvalidBytes", "\xFF\xC3(\xE2\x82",
                               k_replacement + k_replacement + "(" + k_replacement},
                    EscapeCase{"Overlong", "\xC0\xAF", k_replacement + k_replacement},
                    EscapeCase{"BeyondUnicode", "\xF4\x90\x80\x80",
                               k_replacement + k_replacement + k_replacement + k_replacement}),
    [](const auto& info) { return info.param.name; });

TEST(ReplyToScript, SuccessValuesReachTheSuccessCallback) {
    struct Case {
        CallReply reply;
        std::string expected_json;  // the value as node's JSON.stringify writes it
    };
    std::vector<Case> cases = {
        {CallReply::success_json(R"({"a":"</script>\u2028","b":[1,2.5,null]})"),
         "{\"a\":\"</script>\xE2\x80\xA8\",\"b\":[1,2.5,null]}"},
        {CallReply::success_raw(std::string("\x00\x7F\xFF", 3)), "[0,127,255]"},
        {CallReply::success_raw(""), "[]"},
    };
    for (const auto& c : cases) {
        auto script = reply_to_script(c.reply, 7, 8);
        EXPECT_EQ(script.rfind("window.__ORIEL_BRIDGE__.runCallback(7, ", 0), 0u) << script;
        if (!testing_node::available()) continue;
        auto output = testing_node::run(script);
        ASSERT_TRUE(output);
        auto calls = testing_node::parse_calls(*output);
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].arguments.size(), 2u);
        EXPECT_EQ(calls[0].arguments[1], c.expected_json);
    }
}

TEST(ReplyToScript, UnparsableJsonGoesToTheErrorCallbackAsText) {
    auto script = reply_to_script(CallReply::success_json("{\"a\":"), 7, 8);
    EXPECT_EQ(script.rfind("window.__ORIEL_BRIDGE__.runCallback(8, \"", 0), 0u) << script;
    EXPECT_EQ(script.find("JSON.parse"), std::string::npos);
}

TEST(JsonByteArray, WritesEveryByteAsANumber) {
    EXPECT_EQ(json_byte_array(std::string("\x00\x01\x80\xFF", 4)), "[0,1,128,255]");
    EXPECT_EQ(json_byte_array(""), "[]");
}

}  // namespace
}  // namespace bridge

namespace bridge {
namespace {

// The JSON check reads strings in place by the reader's own rules: it accepts and refuses
// exactly what the reader does when it unescapes them, with the reader's own texts.
TEST(JsonError, StringsAreCheckedInPlaceAsTheReaderChecksThem) {
    const char* strings[] = {
        R"("plain")",
        R"("\"\\\/\b\f\n\r\t")",
        R"("\u0041\u00e9\u20AC")",
        R"("\ud83d\ude00")",
        R"("\u0000")",
        R"("\q")",
        R"("\u12")",
        R"("\u12G4")",
        R"("\ud83d")",
        R"("\ud83dx")",
        R"("\ud83d\u0041")",
        R"("\ude00")",
        R"("\ud83d\ud83d")",
        R"("a\")",
        R"("\\")",
    };
    for (const char* literal : strings) {
        for (const std::string& text : {std::string(literal), "[" + std::string(literal) + "]",
                                        "{" + std::string(literal) + ":1}"}) {
            simdjson::dom::parser parser;
            simdjson::dom::element element;
            auto reader = parser.parse(text).get(element);
            auto checked = json_error(text);
            EXPECT_EQ(checked.has_value(), reader != simdjson::SUCCESS) << text;
            if (checked && reader) {
                EXPECT_EQ(*checked, simdjson::error_message(reader)) << text;
            }
        }
    }
}

// Whatever follows a string is checked too: a string left unread would let the reader step over
// what comes after it.
TEST(JsonError, WhatFollowsAStringIsChecked) {
    const char* texts[] = {
        R"({"cmd":"c","callbac":"k":1,"error":2,"payload":Nu},"key":"0123456789abcdefghij"})",
        R"({"a":"k":1})",
        R"(["a" "b"])",
        R"(["a":1])",
        R"({"a":"x","b" 1})",
        R"({"a":"x"}})",
        R"(["x"],1)",
        R"({"a":["x", Nu]})",
    };
    for (const std::string text : texts) {
        simdjson::dom::parser parser;
        simdjson::dom::element element;
        auto reader = parser.parse(text).get(element);
        ASSERT_NE(reader, simdjson::SUCCESS) << text;
        auto checked = json_error(text);
        ASSERT_TRUE(checked.has_value()) << text;
        // The post-message decoder gives the tree's text for it.
        auto streamed = decode_post_message(text);
        auto tree = decode_post_message_as_tree(text);
        ASSERT_FALSE(streamed.has_value()) << text;
        ASSERT_FALSE(tree.has_value()) << text;
        EXPECT_EQ(streamed.error(), tree.error()) << text;
    }
}

}  // namespace
}  // namespace bridge
