#include "bridge/js/json_string.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class JsonStringTest : public testing::TestWithParam<Case> {};

TEST_P(JsonStringTest, WritesTheLiteral) {
    EXPECT_EQ(bridge::json_string(GetParam().input), GetParam().expected);
}

TEST(JsonString, AppendKeepsWhatIsAlreadyThereAndStartsInAFreshState) {
    std::string out = "x=";
    bridge::append_json_string(out, "a\xE2\x82");
    bridge::append_json_string(out, "\xAC");
    EXPECT_EQ(out, "x=\"a\xEF\xBF\xBD\"\"\xEF\xBF\xBD\"");
}

INSTANTIATE_TEST_SUITE_P(
    Literals, JsonStringTest,
    testing::Values(
        Case{"Empty", "", R"("")"}, Case{"Plain", "main", R"("main")"},
        Case{"QuoteAndBackslash", R"(a"b\c)", R"("a\"b\\c")"},
        Case{"ShortEscapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        Case{"OtherControls", std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        Case{"ScriptEnd", "</script><!--", R"("\u003c/script\u003e\u003c!--")"},
        Case{"Ampersand", "a&b", R"("a\u0026b")"},
        Case{"LineSeparators",
             "a\xE2\x80\xA8"
             "b\xE2\x80\xA9",
             R"("a\u2028b\u2029")"},
        Case{"MultiByteKept", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
             "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        Case{"LoneContinuation", "a\x80z", "\"a\xEF\xBF\xBDz\""},
        Case{"InvalidLeadBytes", "\xC0\xC1\xF5\xFF",
             "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        // An overlong form: C0 is never valid, AF is then a lone continuation byte.
        Case{"Overlong", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        // E0 needs A0..BF next; the rejected byte is read again on its own.
        Case{"OverlongThreeBytes", "\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        // A surrogate (ED A0 80): ED needs 80..9F next.
        Case{"Surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        // Above U+10FFFF (F4 90 ...): F4 needs 80..8F next.
        Case{"AboveUnicode", "\xF4\x90\x80\x80",
             "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        // A truncated sequence is one error, and the byte that cut it short is kept.
        Case{"TruncatedThenAscii",
             "\xF0\x9F\x98"
             "A",
             "\"\xEF\xBF\xBD"
             "A\""},
        Case{"TruncatedThenQuote", "\xE2\x82\"", "\"\xEF\xBF\xBD\\\"\""},
        Case{"TruncatedAtEnd", "ok\xE2\x82", "\"ok\xEF\xBF\xBD\""},
        Case{"HighestCodePoint", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
