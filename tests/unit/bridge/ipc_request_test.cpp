/*
 * Checks how an HTTP-shaped POST is decoded into a call, or into the error text of the first step
 * that fails. Most tests start from one valid request, change a single header or the body, and
 * compare the result, so a failure points at the step concerned. The order of the steps has its
 * own test, because it decides which error a request with several faults gets. Further suites call
 * the helpers for command names, MIME types and plain responses directly.
 */
#include "bridge/ipc_request.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <ostream>

#include "bridge/json_text.hpp"
#include "bridge/mime_type.hpp"
#include "bridge/names.hpp"
#include "bridge/texts.hpp"

namespace bridge {
namespace {

// The baseline that other tests alter. The two callback ids differ so that swapping them would
// show. The key can be any plain text, since decode_ipc_post is given no expected key to compare
// it with.
HttpRequest valid_post() {
    HttpRequest request;
    request.method = "POST";
    request.uri = "ipc://localhost/plugin%3Awindow%7Cset_title";
    request.headers = {{"Content-Type", "application/json"},
                       {"Oriel-Invoke-Key", "abcdefghij0123456789"},
                       {"Origin", "https://terminal.quorvane.io"},
                       {"Oriel-Callback", "1"},
                       {"Oriel-Error", "2"}};
    request.body = R"({"title":"x"})";
    return request;
}

// Sets (or, without a value, removes) every header of that name.
HttpRequest with_header(HttpRequest request, std::string_view name,
                        std::optional<std::string> value) {
    // Old headers go first, compared without regard to case, so the decoder cannot pick up an
    // earlier value instead of the new one.
    std::erase_if(request.headers,
                  [&](const auto& h) { return header_name_equals(h.first, name); });
    if (value) request.headers.emplace_back(std::string(name), *value);
    return request;
}

// Tells whether a text is one of simdjson's own error messages, by trying each error code in turn.
// This spares the tests from fixing the library's exact wording for each broken body.
bool is_json_reader_text(const std::string& text) {
    for (int code = 0; code < simdjson::NUM_ERROR_CODES; ++code)
        if (text == simdjson::error_message(static_cast<simdjson::error_code>(code)))
            return code != simdjson::SUCCESS;
    return false;
}

TEST(DecodeIpcPost, ValidRequestKeepsEveryPart) {
    auto call = decode_ipc_post(with_header(valid_post(), "X-Extra", "yes"));
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->command, "plugin:window|set_title");
    EXPECT_EQ(call->callback, 1u);
    EXPECT_EQ(call->error, 2u);
    EXPECT_EQ(call->invoke_key, "abcdefghij0123456789");
    // Parsing normalises the origin: href() adds the root path, so the value ends in a slash that
    // the header did not have.
    EXPECT_EQ(call->origin.href(), "https://terminal.quorvane.io/");
    EXPECT_EQ(call->body, Body::json(R"({"title":"x"})"));
    EXPECT_EQ(find_header(call->headers, "x-extra"), "yes");
}

// One header of the valid request is replaced or removed per row, and the remaining headers stay
// correct.
struct HeaderCase {
    const char* name;
    const char* header;
    std::optional<std::string> value;  // nullopt: header absent
    std::string expected_error;        // empty: decodes
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeIpcPostHeaders : public testing::TestWithParam<HeaderCase> {};

// An empty expected_error marks the rows that must decode; the others must fail with exactly that
// text.
TEST_P(DecodeIpcPostHeaders, FailsWithTheStepsText) {
    const auto& c = GetParam();
    auto call = decode_ipc_post(with_header(valid_post(), c.header, c.value));
    if (c.expected_error.empty()) {
        EXPECT_TRUE(call.has_value()) << call.error();
    } else {
        ASSERT_FALSE(call.has_value());
        EXPECT_EQ(call.error(), c.expected_error);
    }
}

// Callback values fail in two stages. Bytes such as 0x01 or 0xFF mean that the value is not text,
// "must be a string". A tab is allowed in text, so "7\t" gets further and fails as "must be a
// numeric string". One leading "+" is accepted, but blanks, a minus sign or a hex prefix are not.
// The largest value is 4294967295, which is 2^32 - 1; 4294967296 no longer fits in 32 bits. For
// the content type, letter case, outer blanks and parameters do not matter.
INSTANTIATE_TEST_SUITE_P(
    Steps, DecodeIpcPostHeaders,
    testing::Values(
        HeaderCase{"ContentTypeUnparsable", "Content-Type", "json", "unknown content type"},
        HeaderCase{"ContentTypeEmpty", "Content-Type", "", "unknown content type"},
        HeaderCase{"ContentTypeNoSubtype", "Content-Type", "application/", "unknown content type"},
        HeaderCase{"ContentTypeSpaceInType", "Content-Type", "appli cation/json",
                   "unknown content type"},
        HeaderCase{"ContentTypeOther", "Content-Type", "text/plain",
                   "content type text/plain is not implemented"},
        HeaderCase{"ContentTypeParamsAndCase", "Content-Type", " Application/JSON ; charset=utf-8",
                   ""},
        HeaderCase{"InvokeKeyMissing", "Oriel-Invoke-Key", std::nullopt,
                   "missing Oriel-Invoke-Key header"},
        HeaderCase{"InvokeKeyNotAscii", "Oriel-Invoke-Key", "key\xC3\xA9",
                   "Oriel invoke key header value must be a string"},
        HeaderCase{"OriginMissing", "Origin", std::nullopt, "missing Origin header"},
        HeaderCase{"OriginNotAscii", "Origin", "https://\xC3\xA9.test",
                   "Origin header value must be a string"},
        HeaderCase{"OriginNull", "Origin", "null", "Origin header is not a valid URL"},
        HeaderCase{"OriginRelative", "Origin", "/page", "Origin header is not a valid URL"},
        HeaderCase{"CallbackMissing", "Oriel-Callback", std::nullopt,
                   "missing Oriel-Callback header"},
        HeaderCase{"CallbackControl", "Oriel-Callback", "7\x01",
                   "Oriel callback header value must be a string"},
        HeaderCase{"CallbackPlus", "Oriel-Callback", "+7", ""},
        HeaderCase{"CallbackMax", "Oriel-Callback", "4294967295", ""},
        HeaderCase{"CallbackTab", "Oriel-Callback", "7\t",
                   "Oriel callback header value must be a numeric string"},
        HeaderCase{"CallbackMinus", "Oriel-Callback", "-1",
                   "Oriel callback header value must be a numeric string"},
        HeaderCase{"CallbackLeadingBlank", "Oriel-Callback", " 7",
                   "Oriel callback header value must be a numeric string"},
        HeaderCase{"CallbackTrailingBlank", "Oriel-Callback", "7 ",
                   "Oriel callback header value must be a numeric string"},
        HeaderCase{"CallbackTooLarge", "Oriel-Callback", "4294967296",
                   "Oriel callback header value must be a numeric string"},
        HeaderCase{"CallbackEmpty", "Oriel-Callback", "",
                   "Oriel callback header value must be a numeric string"},
        HeaderCase{"CallbackPlusOnly", "Oriel-Callback", "+",
                   "Oriel callback header value must be a numeric string"},
        HeaderCase{"CallbackTwoPlus", "Oriel-Callback", "++7",
                   "Oriel callback header value must be a numeric string"},
        HeaderCase{"CallbackHex", "Oriel-Callback", "0x7",
                   "Oriel callback header value must be a numeric string"},
        HeaderCase{"ErrorMissing", "Oriel-Error", std::nullopt, "missing Oriel-Error header"},
        HeaderCase{"ErrorNotAscii", "Oriel-Error", "\xFF",
                   "Oriel error header value must be a string"},
        HeaderCase{"ErrorNegative", "Oriel-Error", "-1",
                   "Oriel error header value must be a numeric string"}),
    [](const auto& info) { return info.param.name; });

// Leading zeros are harmless: "004294967295" has twelve digits but still fits, so the limit
// applies to the value and not to the length.
TEST(DecodeIpcPost, CallbackValuesAreReadAsDecimal) {
    auto call = decode_ipc_post(with_header(with_header(valid_post(), "Oriel-Callback", "+7"),
                                            "Oriel-Error", "004294967295"));
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->callback, 7u);
    EXPECT_EQ(call->error, 4294967295u);
}

TEST(DecodeIpcPost, HeaderNamesAreCaseInsensitive) {
    HttpRequest request = valid_post();
    // The cast to unsigned char is required by std::tolower, whose behaviour is undefined for
    // negative values other than EOF.
    for (auto& [name, value] : request.headers)
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(decode_ipc_post(request).has_value());
}

TEST(DecodeIpcPost, StepsRunInOrder) {
    // With every header gone, the first missing one named is the invoke key (step 4), then
    // the origin (5), the callback (6) and the error (7).
    HttpRequest request = valid_post();
    request.headers.clear();
    std::vector<std::pair<std::string, std::string>> restore = {{"Oriel-Invoke-Key", "k"},
                                                                {"Origin", "https://a.test"},
                                                                {"Oriel-Callback", "1"},
                                                                {"Oriel-Error", "2"}};
    // Each round fails on the header that is restored at its end, so the next round gets one step
    // further. In the first round "Oriel-Invoke-Key" is named, although all four are missing.
    for (const auto& [name, value] : restore) {
        auto call = decode_ipc_post(request);
        ASSERT_FALSE(call.has_value());
        EXPECT_EQ(call.error(), texts::missing_header(name));
        request.headers.emplace_back(name, value);
    }
    // A bad content type is found before anything else is looked at.
    request.headers = {{"Content-Type", "nonsense"}};
    // The other headers are missing here too, yet the content type is the one reported.
    EXPECT_EQ(decode_ipc_post(request).error(), texts::k_unknown_content_type);
}

TEST(DecodeIpcPost, AbsentOrNonTextContentTypeMeansRawBytes) {
    // The explicit length of 11 is needed because the first byte is NUL, which would otherwise end
    // the text at once. The bytes are not valid JSON either, so reading them as JSON would fail.
    const std::string bytes("\x00\xFF{not json", 11);
    // The three ways to get raw bytes: no header, a value that is not plain ASCII text, and the
    // type application/octet-stream. The second begins like the JSON type but is treated as if the
    // header were absent.
    for (std::optional<std::string> type :
         {std::optional<std::string>{}, std::optional<std::string>{"application/json\xC3\xA9"},
          std::optional<std::string>{"application/octet-stream"}}) {
        HttpRequest request = with_header(valid_post(), "Content-Type", type);
        request.body = bytes;
        auto call = decode_ipc_post(request);
        ASSERT_TRUE(call.has_value()) << call.error();
        EXPECT_EQ(call->body, Body::raw(bytes));
    }
    HttpRequest empty = with_header(valid_post(), "Content-Type", std::nullopt);
    // An empty raw body stays empty, whereas an empty JSON body becomes "{}".
    empty.body.clear();
    EXPECT_EQ(decode_ipc_post(empty)->body, Body::raw(""));
}

// A command without arguments may send no body at all; the code behind the decoder still receives
// valid JSON.
TEST(DecodeIpcPost, EmptyJsonBodyIsAnEmptyObject) {
    HttpRequest request = valid_post();
    request.body.clear();
    auto call = decode_ipc_post(request);
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->body, Body::json("{}"));
}

TEST(DecodeIpcPost, JsonBodyMustParseCompletely) {
    // The brackets balance, 2000 opening and 2000 closing, so the nesting depth is the only reason
    // for this text to be refused.
    std::string deep(2000, '[');
    deep += std::string(2000, ']');
    // Errors must be found anywhere in the text, including after a complete value, as in "[1] 2",
    // and inside nested strings. Checking only the outer structure would let those through.
    for (std::string body : std::vector<std::string>{
             "{", "[1 2]", "[1] 2", "{} {}", "tru", "\"\\x\"", "{\"a\":}", "[1,]", "nul",
             std::string("\"\xFF\""), deep,
             // Inside arrays and objects: bad escapes, a lone surrogate,
             // bytes that are not UTF-8, characters that must be escaped.
             "{\"a\":\"\\x\"}", "[\"\\ud800\"]", "[\"ok\",\"\\u12\"]",
             std::string("{\"a\":\"\xFF\"}"), std::string("[\"\xC3\"]"),
             std::string("{\"a\":\"x\x01y\"}"), "[\"a\tb\"]", std::string("{\"a\":[\"\n\"]}")}) {
        HttpRequest request = valid_post();
        request.body = body;
        auto call = decode_ipc_post(request);
        ASSERT_FALSE(call.has_value()) << body;
        EXPECT_TRUE(is_json_reader_text(call.error())) << body << ": " << call.error();
    }
    // Any JSON value may stand at the top level, not just objects and arrays. Blanks around it, an
    // escaped surrogate pair and a string of 100000 characters are fine too.
    for (std::string body : std::vector<std::string>{
             "0", "\"text\"", "null", " [1, {\"a\": [true, false, null]}, -2.5e3] ",
             "{\"nested\":{\"\\u00e9\":\"\\ud83d\\ude00\"}}", "[\"plain\", \"\\n\\u00e9\\\\\"]",
             "{\"data\":\"" + std::string(100000, 'a') + "\"}", "{\"a\":\"\xC3\xA9\"}"}) {
        HttpRequest request = valid_post();
        request.body = body;
        auto call = decode_ipc_post(request);
        ASSERT_TRUE(call.has_value()) << body << ": " << call.error();
        EXPECT_EQ(call->body, Body::json(body)) << "the JSON text goes on unchanged";
    }
}

// The URI doubles as the printed label of the case.
struct CommandNameCase {
    const char* uri;
    const char* command;
};

void PrintTo(const CommandNameCase& c, std::ostream* os) {
    *os << c.uri;
}

class CommandNameFromUri : public testing::TestWithParam<CommandNameCase> {};

TEST_P(CommandNameFromUri, DecodesThePath) {
    EXPECT_EQ(command_name_from_uri(GetParam().uri), GetParam().command);
}

// The path without its leading slash is the name, so an escaped and a plain slash both end up as
// "/". Query and fragment are cut off, and a slash inside the query does not start a path. Bytes
// that are not UTF-8 become U+FFFD: "%FF" gives one, while "%ED%A0%80", an encoded surrogate,
// gives three, one for each byte.
INSTANTIATE_TEST_SUITE_P(
    Uris, CommandNameFromUri,
    testing::Values(
        CommandNameCase{"ipc://localhost/plugin%3Awindow%7Cset_title", "plugin:window|set_title"},
        CommandNameCase{"ipc://localhost/a%2Fb%7Cc", "a/b|c"},
        CommandNameCase{"ipc://localhost/a/b", "a/b"},
        CommandNameCase{"ipc://localhost/cmd?x=1#f", "cmd"},
        CommandNameCase{"ipc://localhost/%E2%82%AC", "\xE2\x82\xAC"},
        CommandNameCase{"ipc://localhost/%FFx", "\xEF\xBF\xBDx"},
        CommandNameCase{"ipc://localhost/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        CommandNameCase{"ipc://localhost/", ""}, CommandNameCase{"ipc://localhost", ""},
        CommandNameCase{"ipc://localhost?x/y", ""}));

// The essence is the type and subtype without parameters; nullopt means that the input is not a
// valid MIME type.
struct MimeCase {
    const char* input;
    std::optional<std::string> essence;
};

void PrintTo(const MimeCase& c, std::ostream* os) {
    *os << c.input;
}

class MimeTypeEssence : public testing::TestWithParam<MimeCase> {};

TEST_P(MimeTypeEssence, ParsesAsTheMimeSniffingStandard) {
    EXPECT_EQ(parse_mime_type_essence(GetParam().input), GetParam().essence) << GetParam().input;
}

// Outer whitespace, blanks before the semicolon and anything after it are dropped, even a
// malformed parameter, and letters become lower case. A blank inside the type or subtype, an empty
// half or a second slash makes the whole value invalid.
INSTANTIATE_TEST_SUITE_P(
    Types, MimeTypeEssence,
    testing::Values(MimeCase{"application/json", "application/json"},
                    MimeCase{"\t APPLICATION/Json\r\n", "application/json"},
                    MimeCase{"application/json;charset=utf-8", "application/json"},
                    MimeCase{"application/json ;", "application/json"},
                    MimeCase{"application/json;;;bad param", "application/json"},
                    MimeCase{"text/html/x", std::nullopt}, MimeCase{"/json", std::nullopt},
                    MimeCase{"application", std::nullopt}, MimeCase{"application/", std::nullopt},
                    MimeCase{"app lication/json", std::nullopt},
                    MimeCase{"application/js on", std::nullopt},
                    MimeCase{"application /json", std::nullopt}, MimeCase{"", std::nullopt}));

TEST(IpcResponses, OptionsAndPlainTextCarryTheCorsHeaders) {
    auto options = options_response();
    EXPECT_EQ(options.status, 200);
    EXPECT_TRUE(options.body.empty());
    EXPECT_EQ(options.header("Access-Control-Allow-Headers"), "*");
    auto text = plain_text_response(405, texts::k_method_not_allowed);
    EXPECT_EQ(text.status, 405);
    // The lower-case name also checks that response headers are looked up without regard to case.
    EXPECT_EQ(text.header("content-type"), "text/plain");
    EXPECT_EQ(text.body, "only POST and OPTIONS are allowed");
    for (const auto& response : {options, text}) {
        EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(response.header("Access-Control-Expose-Headers"), "Oriel-Response");
    }
}

}  // namespace
}  // namespace bridge
