#include "bridge/post_message.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <ostream>

#include "bridge/json_text.hpp"
#include "bridge/limits.hpp"
#include "bridge/texts.hpp"
#include "node_eval.hpp"

namespace bridge {
namespace {

TEST(DecodePostMessage, ReadsEveryMember) {
    auto message =
        decode_post_message(R"({"cmd":"plugin:window|set_title","callback":4294967295,"error":0,
        "payload":{"title":"a\"b","n":[1,2]},
        "options":{"headers":{"X-One":"1","x-two":"a\tb"},"customProtocolIpcBlocked":true},
        "__ORIEL_INVOKE_KEY__":"k3y"})");
    ASSERT_TRUE(message.has_value()) << message.error();
    EXPECT_EQ(message->command, "plugin:window|set_title");
    EXPECT_EQ(message->callback, 4294967295u);
    EXPECT_EQ(message->error, 0u);
    EXPECT_EQ(message->payload, R"({"title":"a\"b","n":[1,2]})");
    EXPECT_EQ(message->headers, (HeaderList{{"X-One", "1"}, {"x-two", "a\tb"}}));
    EXPECT_TRUE(message->custom_protocol_ipc_blocked);
    EXPECT_EQ(message->invoke_key, "k3y");
}

TEST(DecodePostMessage, OptionsMayBeNullOrAbsentAndPayloadAnyValue) {
    for (const char* options : {"", R"(,"options":null)", R"(,"options":{})"}) {
        for (const char* payload : {"null", "0", "\"s\"", "[]"}) {
            std::string text =
                std::string(
                    R"({"cmd":"c","callback":1,"error":2,"__ORIEL_INVOKE_KEY__":"k","payload":)") +
                payload + options + "}";
            auto message = decode_post_message(text);
            ASSERT_TRUE(message.has_value()) << text << ": " << message.error();
            EXPECT_EQ(message->payload, payload);
            EXPECT_TRUE(message->headers.empty());
            EXPECT_FALSE(message->custom_protocol_ipc_blocked);
        }
    }
}

struct BadMessageCase {
    const char* name;
    std::string members;  // inside the braces, replacing the valid ones it names
    std::string expected;
};

void PrintTo(const BadMessageCase& c, std::ostream* os) {
    *os << c.name;
}

std::string message_with(const std::string& members) {
    return "{" + members + "}";
}

const std::string k_valid_rest = R"("__ORIEL_INVOKE_KEY__":"k")";

class DecodePostMessageFailure : public testing::TestWithParam<BadMessageCase> {};

TEST_P(DecodePostMessageFailure, FailsWithItsText) {
    auto message = decode_post_message(GetParam().members);
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error(), GetParam().expected);
    // The tree decoder gives the same text.
    auto tree = decode_post_message_as_tree(GetParam().members);
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(tree.error(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, DecodePostMessageFailure,
    testing::Values(
        BadMessageCase{"NotObject", "[1]", "post message is not a JSON object"},
        BadMessageCase{"NoCmd",
                       message_with(R"("callback":1,"error":2,"payload":{},)" + k_valid_rest),
                       "post message has no `cmd` member"},
        BadMessageCase{
            "CmdNumber",
            message_with(R"("cmd":1,"callback":1,"error":2,"payload":{},)" + k_valid_rest),
            "post message member `cmd` must be a string"},
        BadMessageCase{
            "CallbackNegative",
            message_with(R"("cmd":"c","callback":-1,"error":2,"payload":{},)" + k_valid_rest),
            "post message member `callback` must be an unsigned 32-bit integer"},
        BadMessageCase{"CallbackTooLarge",
                       message_with(R"("cmd":"c","callback":4294967296,"error":2,"payload":{},)" +
                                    k_valid_rest),
                       "post message member `callback` must be an unsigned 32-bit integer"},
        BadMessageCase{
            "CallbackFraction",
            message_with(R"("cmd":"c","callback":1.5,"error":2,"payload":{},)" + k_valid_rest),
            "post message member `callback` must be an unsigned 32-bit integer"},
        BadMessageCase{
            "ErrorString",
            message_with(R"("cmd":"c","callback":1,"error":"2","payload":{},)" + k_valid_rest),
            "post message member `error` must be an unsigned 32-bit integer"},
        BadMessageCase{"NoPayload",
                       message_with(R"("cmd":"c","callback":1,"error":2,)" + k_valid_rest),
                       "post message has no `payload` member"},
        BadMessageCase{
            "OptionsString",
            message_with(R"("cmd":"c","callback":1,"error":2,"payload":{},"options":"x",)" +
                         k_valid_rest),
            "post message member `options` must be an object or null"},
        BadMessageCase{
            "HeadersArray",
            message_with(
                R"("cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":[]},)" +
                k_valid_rest),
            "post message member `options.headers` must be an object of strings"},
        BadMessageCase{
            "HeaderValueNumber",
            message_with(
                R"("cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"A":1}},)" +
                k_valid_rest),
            "post message member `options.headers` must be an object of strings"},
        BadMessageCase{
            "HeaderNameNotToken",
            message_with(
                R"("cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"bad name":"v"}},)" +
                k_valid_rest),
            "invalid header `bad name` `v`"},
        BadMessageCase{
            "HeaderNameEmpty",
            message_with(
                R"("cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"":"v"}},)" +
                k_valid_rest),
            "invalid header `` `v`"},
        BadMessageCase{
            "HeaderValueNewline",
            message_with(
                R"("cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"X":"a\nb"}},)" +
                k_valid_rest),
            "invalid header `X` `a\nb`"},
        BadMessageCase{
            "HeaderValueDel",
            message_with(
                R"("cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"X":"a\u007f"}},)" +
                k_valid_rest),
            "invalid header `X` `a\x7f`"},
        BadMessageCase{
            "BlockedNotBool",
            message_with(
                R"("cmd":"c","callback":1,"error":2,"payload":{},"options":{"customProtocolIpcBlocked":1},)" +
                k_valid_rest),
            "post message member `options.customProtocolIpcBlocked` must be a boolean"},
        BadMessageCase{"NoInvokeKey",
                       message_with(R"("cmd":"c","callback":1,"error":2,"payload":{})"),
                       "post message has no `__ORIEL_INVOKE_KEY__` member"}),
    [](const auto& info) { return info.param.name; });

TEST(DecodePostMessage, NotJsonTextCarriesTheReadersMessage) {
    auto message = decode_post_message("{\"cmd\":");
    ASSERT_FALSE(message.has_value());
    EXPECT_GT(message.error().size(), std::string("post message is not valid JSON: ").size());
}

// The JSON text as the tree writes it.
std::string as_tree_writes(const std::string& json) {
    simdjson::dom::parser parser;
    simdjson::dom::element element;
    EXPECT_FALSE(parser.parse(json).get(element)) << json;
    return simdjson::to_string(element);
}

// The streaming decoder and the tree decoder give the same outcome for every text.
TEST(DecodePostMessage, TheStreamingDecoderAgreesWithTheTree) {
    const std::string rest = R"("callback":1,"error":2,"__ORIEL_INVOKE_KEY__":"k")";
    const std::string texts[] = {
        R"({"cmd":"c","payload": [ 1 , {"a" : "b\u0041"} ] ,)" + rest + "}",
        R"( { "cmd" : "c" , "payload" : 7 , )" + rest + " } ",
        R"({"cmd":"first","cmd":"second","payload":{},"payload":[],)" + rest + "}",
        R"({"cm\u0064":"escaped key","payload":null,)" + rest + "}",
        R"({"cmd":"c","payload":{},"options":{"headers":{"A":"1","A":"2"},"headers":5},)" + rest +
            "}",
        R"({"cmd":"c","payload":{},"options":{"headers":{"A":1,"bad name":"v"}},)" + rest + "}",
        R"({"cmd":"c","payload":{},"options":{"headers":{"bad name":"v","A":1}},)" + rest + "}",
        R"({"cmd":"c","payload":{},"options":{"customProtocolIpcBlocked":true,"headers":{}},)" +
            rest + "}",
        R"({"cmd":"c","callback":-0,"error":2,"payload":{},"__ORIEL_INVOKE_KEY__":"k"})",
        R"({"cmd":"c","callback":1e2,"error":2,"payload":{},"__ORIEL_INVOKE_KEY__":"k"})",
        R"({"cmd":"c","callback":18446744073709551615,"error":2,"payload":{},)"
        R"("__ORIEL_INVOKE_KEY__":"k"})",
        R"({"cmd":"c","callback":18446744073709551616,"error":2,"payload":{},)"
        R"("__ORIEL_INVOKE_KEY__":"k"})",
        R"({"cmd":"c","payload":[1e400],)" + rest + "}",
        R"({"cmd":"c","payload":"\q",)" + rest + "}",
        R"({"cmd":"c","payload":[1,],)" + rest + "}",
        R"({"cmd":"c","payload":{},)" + rest + "} x",
        R"({"cmd":"c","payload":{},)" + rest + "}}",
        R"({"cmd":"c","payload":{},"x":tru,)" + rest + "}",
        std::string(R"({"cmd":"c","payload":")") + "\xFF" + R"(",)" + rest + "}",
        R"([{"cmd":"c"}])",
        R"("text")",
        "",
        "   ",
        R"({"cmd":"c","payload":)" + std::string(2000, '[') + std::string(2000, ']') + "," + rest +
            "}",
        R"({"cmd":"c","payload":)" + std::string(1000, '[') + std::string(1000, ']') + "," + rest +
            "}",
    };
    for (const std::string& text : texts) {
        auto streamed = decode_post_message(text);
        auto tree = decode_post_message_as_tree(text);
        ASSERT_EQ(streamed.has_value(), tree.has_value()) << text.substr(0, 200);
        if (!streamed) {
            EXPECT_EQ(streamed.error(), tree.error()) << text.substr(0, 200);
            continue;
        }
        EXPECT_EQ(as_tree_writes(streamed->payload), tree->payload) << text.substr(0, 200);
        EXPECT_EQ(streamed->command, tree->command);
        EXPECT_EQ(streamed->callback, tree->callback);
        EXPECT_EQ(streamed->error, tree->error);
        EXPECT_EQ(streamed->headers, tree->headers);
        EXPECT_EQ(streamed->custom_protocol_ipc_blocked, tree->custom_protocol_ipc_blocked);
        EXPECT_EQ(streamed->invoke_key, tree->invoke_key);
    }
}

TEST(DecodePostMessage, ThePayloadIsCutOutOfTheTextAsItCame) {
    auto message = decode_post_message(
        R"({"payload"  :  [ 1 , {"a" : "b"} ]  , "cmd":"c","callback":1,"error":2,)"
        R"("__ORIEL_INVOKE_KEY__":"k"})");
    ASSERT_TRUE(message.has_value()) << message.error();
    EXPECT_EQ(message->payload, R"([ 1 , {"a" : "b"} ])");
}

TEST(DecodePostMessage, ATextOverTheLimitIsRefusedUnread) {
    const std::string text = R"({"cmd":"c","callback":1,"error":2,"payload":")" +
                             std::string(k_max_call_size, 'x') + R"(","__ORIEL_INVOKE_KEY__":"k"})";
    auto message = decode_post_message(text);
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error(), "the call is larger than the limit of 64 MiB for one call");
    EXPECT_EQ(texts::call_too_large(), message.error());
    // At the limit it is read.
    const std::string prefix =
        R"({"cmd":"c","callback":1,"error":2,"__ORIEL_INVOKE_KEY__":"k","payload":")";
    const std::string at_limit =
        prefix + std::string(k_max_call_size - prefix.size() - 2, 'x') + "\"}";
    ASSERT_EQ(at_limit.size(), k_max_call_size);
    EXPECT_TRUE(decode_post_message(at_limit).has_value());
}

TEST(ConsoleErrorScript, PassesTheTextUnchangedToConsoleError) {
    const std::string text = "invalid header `X` `a\");alert(1);//\\\xE2\x80\xA8</script>`";
    auto script = console_error_script(text);
    EXPECT_EQ(script.rfind("console.error(", 0), 0u);
    if (!testing_node::available()) GTEST_SKIP() << "node is not installed";
    auto output = testing_node::run(script);
    ASSERT_TRUE(output);
    auto calls = testing_node::parse_calls(*output);
    ASSERT_EQ(calls.size(), 1u) << *output;
    EXPECT_EQ(calls[0].function, "console.error");
    ASSERT_EQ(calls[0].arguments.size(), 1u);
    EXPECT_EQ(testing_node::string_value(calls[0].arguments[0]), text);
}

}  // namespace
}  // namespace bridge
