#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace bridge {

// A label glob: "*" matches any run of characters, "?" any one character, "[...]" one character
// of the class ("[!...]" one character not in it; "a-z" ranges inside a class), and every other
// character matches itself. Labels are matched byte by byte.
class GlobPattern {
public:
    static base::Result<GlobPattern> parse(std::string_view text);

    bool matches(std::string_view label) const;
    const std::string& text() const { return m_text; }

private:
    enum class TokenKind { Literal, AnyOne, AnyRun, Class };
    struct Token {
        TokenKind kind = TokenKind::Literal;
        char literal = 0;
        bool negated = false;
        // Inclusive byte ranges of a class; a single character is a range of one.
        std::vector<std::pair<unsigned char, unsigned char>> ranges;
    };

    bool token_matches(const Token& token, unsigned char c) const;

    std::string m_text;
    std::vector<Token> m_tokens;
};

}  // namespace bridge
