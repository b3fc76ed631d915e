/*
 * Renders the shell's own error pages to HTML strings and searches them for the phrases and markup
 * a person would depend on. Most checks look for fragments, so the layout may change freely while
 * the tested wording may not. The two kinds of page are held apart by what they promise about
 * further tries, and the helpers for escaping and for naming certificate problems are also checked
 * directly, with exact results.
 */
#include "shell/recovery_page.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using shell::RecoveryPage;
namespace problem = shell::certificate_problem;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(RecoveryPage, UnreachableSaysWhatHappenedAndWhenTheNextTryIs) {
    std::string html = shell::recovery_page_html(
        {RecoveryPage::Kind::Unreachable, "VANTREL Terminal",
         "https://terminal.example:8443/app?x=1", "Connection refused", 0, 4s});
    EXPECT_TRUE(contains(html, "The terminal cannot be reached"));
    EXPECT_TRUE(contains(html, "terminal.example:8443")) << "names the host it tried";
    EXPECT_TRUE(contains(html, "(Connection refused)"));
    EXPECT_TRUE(contains(html, "tries again by itself in 4 seconds"));
    EXPECT_TRUE(contains(html, "at once when the network comes back"));
    EXPECT_TRUE(contains(html, "<kbd>F5</kbd>"));
    EXPECT_FALSE(contains(html, "<script"));
    // A delay of zero is shown as one second. The comma in the searched text also pins the
    // singular, since "in 1 seconds," would not match.
    EXPECT_EQ(
        shell::recovery_page_html({RecoveryPage::Kind::Unreachable, "P", "http://a/", "", 0, 0s})
                .find("in 1 second,") != std::string::npos,
        true)
        << "never 'in 0 seconds'";
}

// The page must promise one more try on a network change and must not carry the timer sentence of
// the unreachable page, even though a delay is passed in.
TEST(RecoveryPage, ACertificateIsNoOutageAndIsNotRetriedOnATimer) {
    std::string html =
        shell::recovery_page_html({RecoveryPage::Kind::CertificateRejected, "VANTREL Terminal",
                                   "https://127.0.0.1:47802/", "", problem::k_unknown_ca, 0s});
    EXPECT_TRUE(contains(html, "certificate is not trusted"));
    EXPECT_TRUE(contains(html, "127.0.0.1:47802"));
    EXPECT_TRUE(contains(html, "is not signed by an authority this computer trusts"));
    EXPECT_TRUE(contains(html, "does not keep trying"));
    EXPECT_TRUE(contains(html, "once more when the network changes"));
    EXPECT_FALSE(contains(html, "tries again by itself"));
}

TEST(RecoveryPage, FollowsTheLightAndDarkColourScheme) {
    // A page built from default values alone must still carry both colour schemes.
    std::string html = shell::recovery_page_html({});
    EXPECT_TRUE(contains(html, "color-scheme: light dark"));
    EXPECT_TRUE(contains(html, "@media (prefers-color-scheme: dark)"));
}

TEST(RecoveryPage, OutsideTextIsEscaped) {
    // The address does not parse as a URL, so there is no host to name and its raw text is shown
    // instead. That path needs escaping as much as the title and the error text do.
    std::string html = shell::recovery_page_html(
        {RecoveryPage::Kind::Unreachable, "A<b>", "not a url <script>", "<img src=x>", 0, 1s});
    EXPECT_FALSE(contains(html, "<script>"));
    EXPECT_FALSE(contains(html, "<img"));
    EXPECT_FALSE(contains(html, "A<b>"));
    EXPECT_TRUE(contains(html, "not a url &lt;script&gt;"));
    // The ampersand has to be escaped first or in a single pass: replaced last, it would turn &lt;
    // into &amp;lt;.
    EXPECT_EQ(shell::html_escape("&\"'<>"), "&amp;&quot;&#39;&lt;&gt;");
}

// The problems are bit flags, and the text lists them in a fixed order, with commas and a final
// "and". Zero and the generic flag name nothing specific, so both give the fallback wording.
TEST(CertificateProblemText, NamesEachProblem) {
    EXPECT_EQ(shell::certificate_problem_text(problem::k_expired), "has expired");
    EXPECT_EQ(shell::certificate_problem_text(problem::k_unknown_ca | problem::k_bad_identity),
              "is not signed by an authority this computer trusts and belongs to another address");
    EXPECT_EQ(shell::certificate_problem_text(problem::k_bad_identity | problem::k_expired |
                                              problem::k_revoked),
              "belongs to another address, has expired and was revoked");
    EXPECT_EQ(shell::certificate_problem_text(0), "could not be checked");
    EXPECT_EQ(shell::certificate_problem_text(problem::k_generic_error), "could not be checked");
}

}  // namespace
