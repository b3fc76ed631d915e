#include "bridge/post_message.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "bridge/json_text.hpp"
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
