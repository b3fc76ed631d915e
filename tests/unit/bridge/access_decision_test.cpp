/*
 * Tests decide, which looks up a command in an access table and returns the allowed entries that
 * fit the caller, or nothing when the call is refused. The caller is described by its window
 * label, its webview label and its origin class. Small builders make table entries, so each test
 * can fill the allowed and denied maps and then ask about several callers.
 */
#include "bridge/access_decision.hpp"

#include <gtest/gtest.h>

namespace bridge {
namespace {

constexpr const char* k_command = "plugin:window|set_title";

// Dereferences each parse result unchecked, so the texts passed in must be valid patterns. The
// same holds for the URL helpers below.
std::vector<GlobPattern> globs(std::initializer_list<const char*> texts) {
    std::vector<GlobPattern> out;
    for (const char* text : texts) out.push_back(*GlobPattern::parse(text));
    return out;
}

// Without a second argument the entry has no webview patterns and can match by window label alone.
AccessEntry local_entry(std::initializer_list<const char*> windows,
                        std::initializer_list<const char*> webviews = {}) {
    return AccessEntry{CallerContext::local(), globs(windows), globs(webviews)};
}

AccessEntry remote_entry(const char* pattern, std::initializer_list<const char*> windows) {
    return AccessEntry{CallerContext::remote(*UrlPattern::parse(pattern)), globs(windows), {}};
}

OriginClass remote(const char* text) {
    return OriginClass::remote(*url::parse(text));
}

// The window patterns of the returned entries, which tell them apart.
std::vector<std::string> window_texts(const std::optional<std::vector<AccessEntry>>& entries) {
    // Dereferences entries without a check, so the caller must first assert that it holds a value.
    // An entry is known by its first window pattern, or by an empty string if it has none.
    std::vector<std::string> out;
    for (const auto& entry : *entries)
        out.push_back(entry.windows.empty() ? "" : entry.windows.front().text());
    return out;
}

TEST(Decide, EmptyTableGrantsNothing) {
    AccessTable table;
    EXPECT_FALSE(decide(table, k_command, "main", "main", OriginClass::local()));
    EXPECT_FALSE(decide(table, "plugin:event|listen", "main", "main", OriginClass::local()));
    // A name without a plugin prefix is refused like the others when no entry lists it.
    EXPECT_FALSE(decide(table, "my_command", "main", "main", remote("https://evil.test/")));
}

TEST(Decide, LocalEntryAllowsLocalCallersInMatchingLabelsOnly) {
    AccessTable table;
    table.allowed[k_command] = {local_entry({"main"})};
    EXPECT_TRUE(decide(table, k_command, "main", "main", OriginClass::local()));
    // The labels match here, so the refusal comes from the origin class: a local entry does not
    // cover a remote caller, even at this address.
    EXPECT_FALSE(decide(table, k_command, "main", "main", remote("https://terminal.quorvane.io/")));
    EXPECT_FALSE(decide(table, k_command, "other", "other", OriginClass::local()));
    // The lookup is by the exact command name.
    EXPECT_FALSE(decide(table, "plugin:window|set_titl", "main", "main", OriginClass::local()));
    // The name before this one is a character short and this one has a suffix, so neither a prefix
    // nor an extension of the key finds the entry.
    EXPECT_FALSE(decide(table, "plugin:window|set_title|x", "main", "main", OriginClass::local()));
}

// With window pattern "win-*" and webview pattern "view-?", the pair win-1/other passes by its
// window and other/view-2 by its webview. other/view-22 fails both, since "?" stands for exactly
// one character.
TEST(Decide, EitherAWebViewOrAWindowPatternSuffices) {
    AccessTable table;
    table.allowed[k_command] = {local_entry({"win-*"}, {"view-?"})};
    EXPECT_TRUE(decide(table, k_command, "win-1", "other", OriginClass::local()));
    EXPECT_TRUE(decide(table, k_command, "other", "view-2", OriginClass::local()));
    EXPECT_FALSE(decide(table, k_command, "other", "view-22", OriginClass::local()));
}

TEST(Decide, RemoteEntryMatchesByUrlPattern) {
    AccessTable table;
    table.allowed[k_command] = {remote_entry("https://*.example.test/*", {"*"})};
    EXPECT_TRUE(decide(table, k_command, "main", "main", remote("https://app.example.test/page")));
    // The host merely begins with example.test; the pattern needs it to end in ".example.test".
    EXPECT_FALSE(
        decide(table, k_command, "main", "main", remote("https://example.test.evil/page")));
    // The label pattern "*" fits, but a remote entry does not cover a local caller.
    EXPECT_FALSE(decide(table, k_command, "main", "main", OriginClass::local()));
}

TEST(Decide, DeniedEntryOfTheCallersContextWins) {
    AccessTable table;
    table.allowed[k_command] = {local_entry({"*"}), remote_entry("https://*/*", {"*"})};
    // The window pattern fits no label used here, so a refusal can only come from the URL pattern.
    table.denied[k_command] = {remote_entry("https://evil.test/*", {"nothing-matches-this"})};
    // A denial needs only its context to match, whatever its labels.
    EXPECT_FALSE(decide(table, k_command, "main", "main", remote("https://evil.test/x")));
    // The denial names evil.test alone, so other remote hosts and the local caller keep their
    // allowed entries.
    EXPECT_TRUE(decide(table, k_command, "main", "main", remote("https://good.test/x")));
    EXPECT_TRUE(decide(table, k_command, "main", "main", OriginClass::local()));

    // This entry has no label patterns at all, which would match nobody in the allowed map, yet it
    // denies every local caller.
    table.denied[k_command].push_back(local_entry({}));
    EXPECT_FALSE(decide(table, k_command, "main", "main", OriginClass::local()));
}

// Of the four entries, the second fits the label but not the local origin, and the third fits the
// origin but not the label. The first and last remain, in the order they were listed.
TEST(Decide, KeepsMatchingEntriesInTableOrder) {
    AccessTable table;
    table.allowed[k_command] = {local_entry({"m*"}), remote_entry("https://*/*", {"main"}),
                                local_entry({"other"}), local_entry({"main"})};
    auto entries = decide(table, k_command, "main", "main", OriginClass::local());
    ASSERT_TRUE(entries);
    EXPECT_EQ(window_texts(entries), (std::vector<std::string>{"m*", "main"}));
}

}  // namespace
}  // namespace bridge
