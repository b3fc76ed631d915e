#pragma once

// The access table: which page may run which command, from which origin, in which window and
// web view. The program's table is compiled in and read-only; a default-constructed table is
// the one the program carries: nothing allowed, nothing denied, application commands not gated
// for local callers.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "url/url.hpp"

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

// A subset of the WHATWG URL Pattern Standard (https://urlpattern.spec.whatwg.org/), written as
// a constructor string "<protocol>://<hostname>[:<port>]<pathname>" and matched component by
// component against a parsed URL:
//   - protocol: literal scheme text or "*";
//   - hostname: literal text with "*" wildcards (any run of characters, dots included);
//   - port: literal digits or "*"; omitted means the empty port, which only a URL on its
//     scheme's default port has; a protocol's default port written out counts as omitted;
//   - pathname: starts with "/"; literal text, "*" (any run, "/" included) and ":name"
//     (one or more characters up to the next "/").
// Username, password, search and hash are wildcards, as the standard leaves components that a
// constructor string does not reach. Everything else of the standard (regular-expression groups
// "(...)", "{...}" groups, the modifiers "?", "+" and "*" after a group, "\" escapes, userinfo,
// search and hash parts, relative patterns, non-ASCII hostnames) is refused by parse() with a
// text that names what was found; nothing outside the subset is ever matched loosely.
class UrlPattern {
public:
    static base::Result<UrlPattern> parse(std::string_view text);

    bool matches(const url::URL& url) const;
    const std::string& text() const { return m_text; }

    // One component: literal runs and wildcards in order.
    struct Part {
        enum class Kind { Literal, FullWildcard, SegmentWildcard };
        Kind kind = Kind::Literal;
        std::string text;  // literal text, or the group name of a ":name" segment
    };
    using Component = std::vector<Part>;

private:
    std::string m_text;
    Component m_protocol;
    Component m_hostname;
    Component m_port;
    Component m_pathname;
};

// Who may use an entry: a page of a local origin, or a remote page whose URL matches.
class CallerContext {
public:
    CallerContext() = default;  // local
    static CallerContext local() { return CallerContext(); }
    static CallerContext remote(UrlPattern pattern) { return CallerContext(std::move(pattern)); }

    bool is_local() const { return !m_remote.has_value(); }
    // Present exactly when the context is remote.
    const std::optional<UrlPattern>& remote_pattern() const { return m_remote; }

private:
    explicit CallerContext(UrlPattern pattern) : m_remote(std::move(pattern)) {}
    std::optional<UrlPattern> m_remote;
};

struct AccessEntry {
    CallerContext context;
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
};

struct AccessTable {
    // Keyed by the full command name, e.g. "plugin:window|set_title".
    std::map<std::string, std::vector<AccessEntry>> allowed;
    std::map<std::string, std::vector<AccessEntry>> denied;
    // When set, application commands from local origins pass through the gate as well.
    bool application_commands_gated = false;
};

}  // namespace bridge
