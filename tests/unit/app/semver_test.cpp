/*
 * Runs SemVer::parse over a table of texts, one test per row. An accepted text must give the
 * expected parts and print back unchanged; a refused one must give no value.
 */
#include "app/semver.hpp"

#include <gtest/gtest.h>

namespace {

using app::SemVer;

struct Case {
    const char* text;
    bool valid;
    // Compared only when valid is true, so refused rows leave it as {}.
    SemVer expected;
};

// The case's name in test names and failure messages.
void PrintTo(const Case& c, std::ostream* os) {
    *os << (*c.text ? c.text : "(empty)");
}

class SemVerParse : public testing::TestWithParam<Case> {};

TEST_P(SemVerParse, FollowsSemanticVersioning) {
    const Case& c = GetParam();
    auto parsed = SemVer::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (c.valid) {
        EXPECT_EQ(*parsed, c.expected);
        EXPECT_EQ(parsed->to_string(), c.text);
    }
}

// Leading zeros are refused in the numbers ("01.0.0") and in a numeric pre-release part
// ("1.0.0-01"), but kept as text in build metadata ("+007").
INSTANTIATE_TEST_SUITE_P(
    Table, SemVerParse,
    testing::Values(Case{"0.0.1", true, {0, 0, 1, "", ""}},
                    Case{"1.2.3-rc.1+build.5", true, {1, 2, 3, "rc.1", "build.5"}},
                    Case{"10.20.30-alpha-beta", true, {10, 20, 30, "alpha-beta", ""}},
                    Case{"1.0.0+007", true, {1, 0, 0, "", "007"}}, Case{"01.0.0", false, {}},
                    Case{"1.0", false, {}}, Case{"1.0.0-", false, {}}, Case{"1.0.0-01", false, {}},
                    Case{"1.0.0-a..b", false, {}}, Case{"1.0.0.0", false, {}},
                    Case{"a.b.c", false, {}}, Case{"", false, {}}));

}  // namespace
