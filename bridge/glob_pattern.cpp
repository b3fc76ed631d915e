/*
 * Compiles a label pattern into tokens and matches labels against them without backtracking. parse
 * emits one token per literal, wildcard or bracket class and refuses the whole pattern on a
 * malformed class. matches then walks the tokens once, keeping the set of label positions the
 * pattern so far can end at, and asks token_matches about single bytes.
 */
#include "bridge/glob_pattern.hpp"

#include <algorithm>

#include "bridge/reachable_positions.hpp"

namespace bridge {

base::Result<GlobPattern> GlobPattern::parse(std::string_view text) {
    GlobPattern pattern;
    pattern.m_text = std::string(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        Token token;
        if (c == '*') {
            token.kind = TokenKind::AnyRun;
        } else if (c == '?') {
            token.kind = TokenKind::AnyOne;
        } else if (c == '[') {
            token.kind = TokenKind::Class;
            std::size_t j = i + 1;
            if (j < text.size() && text[j] == '!') {
                token.negated = true;
                ++j;
            }
            // A "]" right after the opening bracket (or "!") is a member, not the end.
            std::size_t first_member = j;
            bool closed = false;
            while (j < text.size()) {
                if (text[j] == ']' && j != first_member) {
                    closed = true;
                    break;
                }
                auto low = static_cast<unsigned char>(text[j]);
                // "[a-c]" yields the range a to c. In "[a-]" the dash stands right before the
                // closing bracket, so a and - become two separate members.
                if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
                    auto high = static_cast<unsigned char>(text[j + 2]);
                    if (high < low)
                        return base::unexpected("label pattern `" + pattern.m_text +
                                                "` has a reversed range in a class");
                    token.ranges.emplace_back(low, high);
                    j += 3;
                } else {
                    token.ranges.emplace_back(low, low);
                    ++j;
                }
            }
            if (!closed)
                return base::unexpected("label pattern `" + pattern.m_text +
                                        "` has an unterminated class");
            // i lands on the closing bracket, and the loop's own ++i steps past it.
            i = j;
        } else {
            token.kind = TokenKind::Literal;
            token.literal = c;
        }
        pattern.m_tokens.push_back(std::move(token));
    }
    return pattern;
}

bool GlobPattern::token_matches(const Token& token, unsigned char c) const {
    switch (token.kind) {
        case TokenKind::Literal:
            return static_cast<unsigned char>(token.literal) == c;
        case TokenKind::AnyOne:
            return true;
        case TokenKind::Class: {
            bool in = std::any_of(token.ranges.begin(), token.ranges.end(),
                                  [c](const auto& r) { return r.first <= c && c <= r.second; });
            return in != token.negated;
        }
        // matches handles a run itself and never passes one here.
        case TokenKind::AnyRun:
            break;
    }
    return false;
}

bool GlobPattern::matches(std::string_view label) const {
    // Simulates the pattern over all reachable positions at once: linear in the label for
    // every token, so no label makes matching backtrack.
    Reachable reachable(label.size() + 1, 0);
    // reachable[p] is 1 when the tokens so far can consume exactly the first p bytes. For "a*" on
    // "abc", "a" leaves only position 1, and "*" extends that to position 3, the full length, so
    // the label matches.
    reachable[0] = 1;
    for (const auto& token : m_tokens) {
        if (token.kind == TokenKind::AnyRun) {
            spread_any_run(reachable);
            continue;
        }
        // Going from high to low reads each reachable[pos] before it is overwritten; upwards, the
        // single token "a" would advance twice and match "aa".
        for (std::size_t pos = label.size(); pos-- > 0;)
            reachable[pos + 1] = static_cast<char>(
                reachable[pos] && token_matches(token, static_cast<unsigned char>(label[pos])));
        reachable[0] = 0;
        if (!any_reachable(reachable)) return false;
    }
    return reachable[label.size()] == 1;
}

}  // namespace bridge
