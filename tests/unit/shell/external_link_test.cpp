/*
 * Checks what happens to a link that the engine may not handle itself. link_target sorts a URI by
 * its scheme into engine, desktop or nowhere, and link_for_display prepares it for being shown to
 * the user. ExternalLinkGate decides whether a question may be asked: ask opens one, answered
 * closes it, and a refusal silences that scheme for a time. The gate receives the time as an
 * argument, so the tests move through it without waiting. The last test covers the wording of the
 * dialog.
 */
#include "shell/external_link.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "shell/texts.hpp"

namespace {

using namespace std::chrono_literals;
using shell::ExternalLinkGate;
using shell::LinkTarget;

// A URI and the place it should be sent to.
struct TargetCase {
    const char* name;
    const char* uri;
    LinkTarget target;
};

// The case's name in test names and failure messages.
void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkTargets : public testing::TestWithParam<TargetCase> {};

TEST_P(LinkTargets, FollowTheScheme) {
    EXPECT_EQ(shell::link_target(GetParam().uri), GetParam().target);
}

// Engine schemes are a fixed set, matched without regard to case. Any other well-formed scheme in
// the table goes to the desktop, even an unusual one such as x-my.app+v2. Text without a valid
// scheme goes nowhere: no colon, nothing before it, a digit first, or a character such as the
// underscore in ma_ilto.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkTargets,
    testing::Values(TargetCase{"Https", "https://terminal.example/", LinkTarget::Engine},
                    TargetCase{"HttpUpperCase", "HTTP://example/", LinkTarget::Engine},
                    TargetCase{"File", "file:///tmp/x.html", LinkTarget::Engine},
                    TargetCase{"Data", "data:text/html,hi", LinkTarget::Engine},
                    TargetCase{"Blob", "blob:https://a/1", LinkTarget::Engine},
                    TargetCase{"AboutBlank", "about:blank", LinkTarget::Engine},
                    TargetCase{"ApplicationScheme", "oriel://localhost/x", LinkTarget::Engine},
                    TargetCase{"BridgeScheme", "ipc://localhost/x", LinkTarget::Engine},
                    TargetCase{"Mailto", "mailto:someone@example.org", LinkTarget::Desktop},
                    TargetCase{"MailtoMixedCase", "MailTo:someone@example.org",
                               LinkTarget::Desktop},
                    TargetCase{"Tel", "tel:+15551234", LinkTarget::Desktop},
                    TargetCase{"Ssh", "ssh://user@host", LinkTarget::Desktop},
                    TargetCase{"EditorScheme", "vscode://file/tmp/a.txt", LinkTarget::Desktop},
                    TargetCase{"SchemeWithPlusDotDash", "x-my.app+v2:go", LinkTarget::Desktop},
                    TargetCase{"NoScheme", "/relative/path", LinkTarget::Nowhere},
                    TargetCase{"Empty", "", LinkTarget::Nowhere},
                    TargetCase{"LeadingColon", ":nothing", LinkTarget::Nowhere},
                    TargetCase{"DigitFirst", "1abc:x", LinkTarget::Nowhere},
                    TargetCase{"BadCharacter", "ma_ilto:x", LinkTarget::Nowhere}),
    [](const auto& info) { return std::string(info.param.name); });

// Later colons belong to the rest of the link, so MAILTO:a:b gives mailto. Without a colon there
// is no scheme at all.
TEST(UriScheme, IsLowerCasedAndEndsAtTheFirstColon) {
    EXPECT_EQ(shell::uri_scheme("MAILTO:a:b"), std::optional<std::string>("mailto"));
    EXPECT_EQ(shell::uri_scheme("no-colon"), std::nullopt);
}

TEST(LinkForDisplay, HidesNothingAndStaysShort) {
    EXPECT_EQ(shell::link_for_display("mailto:a@example.org"), "mailto:a@example.org");
    // Controls and bidirectional overrides show as U+FFFD, so the shown text is what opens.
    EXPECT_EQ(shell::link_for_display("tel:1\n2\u202e3\u200b"), "tel:1\uFFFD2\uFFFD3\uFFFD");
    // Invalid UTF-8 does too.
    EXPECT_EQ(shell::link_for_display(std::string("x:\xff", 3)), "x:\uFFFD");
    // At most the limit, in characters, then an ellipsis.
    EXPECT_EQ(shell::link_for_display("mailto:\u00e9\u00e9\u00e9\u00e9", 9),
              "mailto:\u00e9\u00e9\u2026");
    // The limit counts characters, but size() counts bytes: 160 letters of one byte each, then an
    // ellipsis that takes three bytes in UTF-8. In the case above, a limit of 9 leaves the 7
    // characters of "mailto:" and two accented letters.
    EXPECT_EQ(shell::link_for_display(std::string(10000, 'a'), 160).size(), 160u + 3u);
}

TEST(ExternalLinkGate, AsksOneQuestionAtATime) {
    ExternalLinkGate gate;
    // A made-up instant, well after the clock's zero point; the later times are offsets from it.
    const auto t = ExternalLinkGate::Clock::time_point{} + 100s;
    EXPECT_TRUE(gate.ask("mailto", t));
    EXPECT_TRUE(gate.asking());
    // A page repeating the link, or trying another scheme, while the dialog is open: dropped.
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(gate.ask("mailto", t + 1ms * i));
    // The open question blocks all schemes, not just its own.
    EXPECT_FALSE(gate.ask("tel", t));
    // Only an answer frees the gate; the calls dropped meanwhile are not queued.
    gate.answered(ExternalLinkGate::Answer::Open, t + 1s);
    EXPECT_FALSE(gate.asking());
    // After an Open the next link is asked about again.
    EXPECT_TRUE(gate.ask("mailto", t + 2s));
}

// A refusal is remembered per scheme, with the quiet time counted from the answer.
TEST(ExternalLinkGate, ARefusedSchemeStaysQuietForAWhile) {
    ExternalLinkGate gate;
    const auto t = ExternalLinkGate::Clock::time_point{} + 100s;
    ASSERT_TRUE(gate.ask("mailto", t));
    gate.answered(ExternalLinkGate::Answer::Refuse, t);
    EXPECT_FALSE(gate.ask("mailto", t + 1s));
    // Together with the last check this fixes the boundary: one millisecond before the end is
    // still quiet, the end itself is not. It also shows that asking during the quiet time does not
    // extend it.
    EXPECT_FALSE(gate.ask("mailto", t + ExternalLinkGate::k_refused_quiet - 1ms));
    // Another scheme is its own question.
    ASSERT_TRUE(gate.ask("tel", t + 2s));
    // The tel question must be answered first, or the gate would still be busy and turn down the
    // final mailto for that reason.
    gate.answered(ExternalLinkGate::Answer::Open, t + 3s);
    EXPECT_TRUE(gate.ask("mailto", t + ExternalLinkGate::k_refused_quiet));
}

// A stray refusal must not start a quiet time, so a question at the very same instant is accepted.
TEST(ExternalLinkGate, AnAnswerWithNoQuestionChangesNothing) {
    ExternalLinkGate gate;
    const auto t = ExternalLinkGate::Clock::time_point{} + 100s;
    gate.answered(ExternalLinkGate::Answer::Refuse, t);
    EXPECT_TRUE(gate.ask("mailto", t));
}

// The scheme is passed without its colon, which the title adds. An empty application name selects
// the general wording, so the dialog does not show a gap where the name would be.
TEST(ExternalLinkTexts, NameTheSchemeAndTheApplication) {
    EXPECT_EQ(shell::texts::external_link_title("mailto"), "Open a \u201cmailto:\u201d link?");
    EXPECT_EQ(shell::texts::external_link_question("Thunderbird Mail"),
              "Open this link with Thunderbird Mail?");
    EXPECT_EQ(shell::texts::external_link_question(""), "Open this link in another application?");
    EXPECT_EQ(shell::texts::external_link_details("tel:1"),
              "tel:1\n\nThe page asked to open it. Nothing opens unless you choose Open.");
}

}  // namespace
