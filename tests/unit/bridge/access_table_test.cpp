/*
 * Tests the two pattern languages of the access table: globs, matched against window and webview
 * labels, and URL patterns, matched against parsed URLs. Each has a table of pattern, input and
 * expected answer, run as one test per row, and a list of texts that parse must refuse. Parsing
 * comes first and reports errors; matching then gives a plain yes or no. The last test pins the
 * state of a default table.
 */
#include "bridge/access_table.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace bridge {
namespace {

struct GlobCase {
    const char* pattern;
    const char* label;
    bool matches;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// GlobCase.
void PrintTo(const GlobCase& c, std::ostream* os) {
    *os << c.pattern << " " << c.label;
}

class GlobPatternMatch : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobPatternMatch, MatchesWholeLabel) {
    const auto& c = GetParam();
    auto pattern = GlobPattern::parse(c.pattern);
    // Stops the row before a failed parse is dereferenced, and shows the parser's message.
    ASSERT_TRUE(pattern.has_value()) << pattern.error();
    EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
}

// Matching is case-sensitive and covers the whole label, so "main" refuses "mainx". "*" may stand
// for nothing, while "?" and a class each take exactly one character, so "[!mp]ain" refuses "ain".
// A "]" straight after "[" or "[!" is a member of the class, and "*" and "?" are literal inside
// one. The long row of a's makes a matcher that retries every split of the stars very slow, so it
// also guards against exponential backtracking.
INSTANTIATE_TEST_SUITE_P(
    Globs, GlobPatternMatch,
    testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "mai", false},
                    GlobCase{"main", "mainx", false}, GlobCase{"main", "Main", false},
                    GlobCase{"*", "", true}, GlobCase{"*", "any label", true},
                    GlobCase{"m*n", "main", true}, GlobCase{"m*n", "mainx", false},
                    GlobCase{"a*b*c", "aXbYc", true}, GlobCase{"a*b*c", "aXcYb", false},
                    GlobCase{"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
                    GlobCase{"?ain", "main", true}, GlobCase{"?ain", "ain", false},
                    GlobCase{"a?", "a", false}, GlobCase{"[mp]ain", "pain", true},
                    GlobCase{"[mp]ain", "rain", false}, GlobCase{"[!mp]ain", "rain", true},
                    GlobCase{"[!mp]ain", "main", false}, GlobCase{"[!mp]ain", "ain", false},
                    GlobCase{"[a-c]x", "bx", true}, GlobCase{"[a-c]x", "dx", false},
                    GlobCase{"[]]", "]", true}, GlobCase{"[!]]", "]", false},
                    GlobCase{"[*]", "*", true}, GlobCase{"[*]", "a", false},
                    GlobCase{"[?]", "x", false}, GlobCase{"win-[0-9]", "win-7", true},
                    GlobCase{"win-[0-9]", "win-", false}, GlobCase{"", "", true},
                    GlobCase{"", "x", false}));

// In "[]" and "[!]" the bracket counts as a member, which leaves the class unclosed just as in
// "[abc". "[z-a]" is closed, but its range runs backwards.
TEST(GlobPatternParse, RefusesUnterminatedAndReversedClasses) {
    for (const char* text : {"[abc", "[!", "ma[in", "[]", "[!]", "[z-a]"}) {
        auto pattern = GlobPattern::parse(text);
        ASSERT_FALSE(pattern.has_value()) << text;
        // The message must quote the whole pattern, so that a bad table entry can be found from
        // the error alone.
        EXPECT_NE(pattern.error().find(text), std::string::npos) << pattern.error();
    }
}

struct UrlPatternCase {
    const char* pattern;
    const char* url;
    bool matches;
};

void PrintTo(const UrlPatternCase& c, std::ostream* os) {
    *os << c.pattern << " " << c.url;
}

class UrlPatternMatch : public testing::TestWithParam<UrlPatternCase> {};

TEST_P(UrlPatternMatch, MatchesComponentByComponent) {
    const auto& c = GetParam();
    auto pattern = UrlPattern::parse(c.pattern);
    ASSERT_TRUE(pattern.has_value()) << pattern.error();
    auto url = url::parse(c.url);
    // The URL has to parse as well, or a typing slip in a row expected not to match could pass for
    // a mismatch.
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " vs " << c.url;
}

// A pattern that has a path but no port means the scheme's default port, so :8443 is refused; one
// that stops at the host takes any port and path. "*." needs a real subdomain, which rules out
// both quorvane.io and evilquorvane.io. Hosts are normalised before comparing: capitals are
// lowered and 0x7f.1 becomes 127.0.0.1. In paths, ":id" takes one non-empty segment, while "*"
// also crosses slashes, so "/a*b" matches "/a/x/b". A bare "/" matches only the root path.
INSTANTIATE_TEST_SUITE_P(
    Patterns, UrlPatternMatch,
    testing::Values(
        UrlPatternCase{"https://terminal.quorvane.io/*", "https://terminal.quorvane.io/x/y?q=1#h",
                       true},
        UrlPatternCase{"https://terminal.quorvane.io/*", "https://terminal.quorvane.io:8443/x",
                       false},
        UrlPatternCase{"https://terminal.quorvane.io/*", "http://terminal.quorvane.io/x", false},
        UrlPatternCase{"https://terminal.quorvane.io/*", "https://terminal.quorvane.io.evil.test/",
                       false},
        UrlPatternCase{"https://*.quorvane.io/*", "https://a.b.quorvane.io/", true},
        UrlPatternCase{"https://*.quorvane.io/*", "https://quorvane.io/", false},
        UrlPatternCase{"https://*.quorvane.io/*", "https://evilquorvane.io/", false},
        // Components after the last one written are wildcards.
        UrlPatternCase{"https://terminal.quorvane.io", "https://terminal.quorvane.io:9/any/path",
                       true},
        UrlPatternCase{"https://terminal.quorvane.io:443/*", "https://terminal.quorvane.io/", true},
        UrlPatternCase{"https://terminal.quorvane.io:*/*", "https://terminal.quorvane.io:8443/",
                       true},
        UrlPatternCase{"https://TERMINAL.Quorvane.io/*", "https://terminal.quorvane.io/", true},
        UrlPatternCase{"http://127.0.0.1:7681/*", "http://127.0.0.1:7681/", true},
        UrlPatternCase{"http://0x7f.1:7681/*", "http://127.0.0.1:7681/", true},
        UrlPatternCase{"http://127.0.0.1:7681/*", "http://127.0.0.1:7682/", false},
        UrlPatternCase{"*://example.test/*", "wss://example.test/a", true},
        UrlPatternCase{"https://example.test/users/:id", "https://example.test/users/42", true},
        UrlPatternCase{"https://example.test/users/:id", "https://example.test/users/", false},
        UrlPatternCase{"https://example.test/users/:id", "https://example.test/users/42/x", false},
        UrlPatternCase{"https://example.test/users/:id/*", "https://example.test/users/42/x/y",
                       true},
        UrlPatternCase{"https://example.test/a*b", "https://example.test/a/x/b", true},
        UrlPatternCase{"https://example.test/a*b", "https://example.test/a/x/c", false},
        UrlPatternCase{"https://example.test/", "https://example.test/page", false},
        UrlPatternCase{"oriel://localhost/*", "oriel://localhost/index.html", true},
        UrlPatternCase{"oriel://localhost/*", "oriel://localhost.evil/index.html", false}));

// These are refused at parse time rather than read as literal text, so an unsupported pattern
// cannot quietly match something else. They include a missing scheme, regular expression groups,
// "{}" groups, modifiers such as "+", queries, fragments, user names, IPv6 hosts, non-ASCII hosts,
// a port above 65535, and paths with ".." or a space.
TEST(UrlPatternParse, RefusesWhatTheSubsetDoesNotCover) {
    for (const char* text :
         {"example.test/*", "/relative/*", "://example.test/", "https://example.test/(\\d+)",
          "https://example.test/{a}?", "https://example.test/:id+", "https://example.test/*?q=1",
          "https://example.test/#x", "https://user@example.test/", "https://[::1]/",
          "https://ex\xC3\xA4mple.test/", "https://example.test:99999/", "https://example.test:8x/",
          "https://example.test/a/../b", "https://example.test/a b", "https://example.test/:",
          "https://:8080/", "https://exa\\mple.test/", "1http://example.test/"}) {
        auto pattern = UrlPattern::parse(text);
        ASSERT_FALSE(pattern.has_value()) << text;
        EXPECT_NE(pattern.error().find(text), std::string::npos) << pattern.error();
    }
}

TEST(AccessTableDefault, IsEmptyWithTheFlagClear) {
    AccessTable table;
    EXPECT_TRUE(table.allowed.empty());
    EXPECT_TRUE(table.denied.empty());
    EXPECT_FALSE(table.application_commands_gated);
    // A default caller context is local, so an entry built without naming a context does not reach
    // remote origins.
    EXPECT_TRUE(CallerContext().is_local());
}

}  // namespace
}  // namespace bridge
