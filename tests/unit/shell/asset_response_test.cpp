/*
 * Checks how a request URL is turned into an asset path and what is answered when the table has or
 * lacks that path. The first suite serves from an empty table, so even the root index is missing
 * and the error body shows the decoded path. The second test fills the table and follows the
 * fallbacks from an exact name to the root index.
 */
#include "shell/asset_response.hpp"

#include <gtest/gtest.h>

namespace {

// The URL to request and the whole error body expected for it.
struct Case {
    const char* url;
    const char* body;
};

// The case's name in test names and failure messages.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.url;
}

class AssetNotFound : public testing::TestWithParam<Case> {};

TEST_P(AssetNotFound, AnswersFiveHundredNamingTheDecodedPath) {
    shell::AssetTable empty;
    shell::SchemeResponse response =
        shell::serve_asset(GetParam().url, empty, "https://terminal.quorvane.io");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, GetParam().body);
    using Header = std::pair<std::string, std::string>;
    // Compares the full list, so an extra header or another order fails too. The origin given as
    // the third argument must come back as the allowed one.
    EXPECT_EQ(
        response.headers,
        (std::vector<Header>{{"Content-Type", "text/plain"},
                             {"Access-Control-Allow-Origin", "https://terminal.quorvane.io"}}));
}

// Query and fragment are dropped and percent escapes decoded, with an invalid byte shown as
// U+FFFD. One slash is removed at each end, so //twice// becomes /twice/, and an empty path
// becomes index.html.
INSTANTIATE_TEST_SUITE_P(
    Table, AssetNotFound,
    testing::Values(Case{"oriel://localhost/", "asset not found: index.html"},
                    Case{"oriel://localhost", "asset not found: index.html"},
                    Case{"oriel://localhost/docs/", "asset not found: docs"},
                    Case{"oriel://localhost/a%20b?x=1#y", "asset not found: a b"},
                    Case{"oriel://localhost/x/y.js#frag", "asset not found: x/y.js"},
                    Case{"oriel://localhost/%FF", "asset not found: \xEF\xBF\xBD"},
                    Case{"oriel://elsewhere/file",
                         "asset not found: index.html"},  // not the canonical prefix
                    Case{"oriel://localhost//twice//", "asset not found: /twice/"}));

// docs is found as docs.html and guide/ as guide/index.html. A path that matches nothing gets the
// root page with status 200, so the 500 answer needs a table without index.html.
TEST(AssetTable, FallsBackThroughHtmlIndexAndRootIndex) {
    shell::AssetTable assets({{"docs.html", {"text/html", "docs page"}},
                              {"guide/index.html", {"text/html", "guide index"}},
                              {"index.html", {"text/html", "root"}}});
    EXPECT_EQ(shell::serve_asset("oriel://localhost/docs", assets, "o").body, "docs page");
    EXPECT_EQ(shell::serve_asset("oriel://localhost/guide/", assets, "o").body, "guide index");
    auto fallback = shell::serve_asset("oriel://localhost/missing", assets, "o");
    EXPECT_EQ(fallback.status, 200);
    EXPECT_EQ(fallback.body, "root");
}

}  // namespace
