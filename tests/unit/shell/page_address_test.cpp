/*
 * Checks how a webview's address and an optional front end become the URL to load. Each table row
 * becomes one test: the front end is parsed, the address is resolved against it, and the outcome
 * must be either the full expected href or a refusal. A new case needs only a new row. The last
 * test pins the messages for labels already in use.
 */
#include "shell/page_address.hpp"

#include <gtest/gtest.h>

#include "shell/texts.hpp"

namespace {

using shell::WebviewUrl;

struct Case {
    const char* name;
    WebviewUrl address;
    const char* frontend;  // nullptr: none configured
    bool use_https;
    const char* expected;  // nullptr: refused
    // Read only when expected is nullptr. A row that leaves it out checks the refusal but not its
    // wording.
    const char* error = nullptr;
};

// The case's name in test names and failure messages.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ResolvePageAddress : public testing::TestWithParam<Case> {};

TEST_P(ResolvePageAddress, FollowsTheAddressRule) {
    const Case& c = GetParam();
    std::optional<url::URL> frontend;
    // The text in a row must parse: an empty result here would run the row as if no front end were
    // configured.
    if (c.frontend) frontend = url::parse(c.frontend);
    auto resolved = shell::resolve_page_address(c.address, frontend, c.use_https);
    if (!c.expected) {
        // GoogleTest evaluates the streamed href only when the assertion fails, which is exactly
        // when there is a value to read.
        ASSERT_FALSE(resolved.has_value()) << resolved->href();
        if (c.error) {
            EXPECT_EQ(resolved.error(), c.error);
        }
        return;
    }
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_EQ(resolved->href(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResolvePageAddress,
    testing::Values(
        Case{"IndexIsTheBaseItself", WebviewUrl::app("index.html"), "https://terminal.quorvane.io/",
             false, "https://terminal.quorvane.io/"},
        Case{"IndexKeepsABasePath", WebviewUrl::app("index.html"), "https://h.test/app/?x=1", false,
             "https://h.test/app/?x=1"},
        Case{"EmptyPathIsTheBase", WebviewUrl::app(""), "https://terminal.quorvane.io/", false,
             "https://terminal.quorvane.io/"},
        Case{"PlainRelativePath", WebviewUrl::app("app/page.html"), "https://terminal.quorvane.io/",
             false, "https://terminal.quorvane.io/app/page.html"},
        Case{"IndexWithOtherCaseIsResolved", WebviewUrl::app("INDEX.HTML"), "https://h.test/",
             false, "https://h.test/INDEX.HTML"},
        Case{"DotSegmentsStayOnTheHost", WebviewUrl::app("../../x"), "https://h.test/a/b/", false,
             "https://h.test/x"},
        Case{"NoFrontEndUsesTheAppScheme", WebviewUrl::app("index.html"), nullptr, false,
             "oriel://localhost/"},
        Case{"NoFrontEndRelative", WebviewUrl::app("app/page.html"), nullptr, true,
             "oriel://localhost/app/page.html"},
        Case{"ExternalUnchanged", WebviewUrl::external("https://elsewhere.test/p?q#f"),
             "https://h.test/", false, "https://elsewhere.test/p?q#f"},
        Case{"DataRefused", WebviewUrl::external("data:text/html,hi"), "https://h.test/", false,
             nullptr, "data URLs are not supported without the `webview-data-url` feature."},
        Case{"DataRefusedWhateverTheCase", WebviewUrl::external("DATA:text/plain,x"), nullptr,
             false, nullptr, "data URLs are not supported without the `webview-data-url` feature."},
        Case{"UnparseableRefused", WebviewUrl::external("not a url"), nullptr, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LabelCollisions, TextsNameTheLabelInBackquotes) {
    EXPECT_EQ(shell::texts::webview_label_taken("main"),
              "a webview with label `main` already exists");
    EXPECT_EQ(shell::texts::window_label_taken("main"),
              "a window with label `main` already exists");
}

}  // namespace
