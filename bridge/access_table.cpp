/*
 * Parses and matches two kinds of pattern: globs for labels, and URL patterns split into protocol,
 * hostname, port and pathname. The parse functions do the checking and normalising once and report
 * bad text as an error, so that matching only has to compare bytes. Both matchers work the same
 * way: they keep one flag for each position in the input, let each token or part move the flags
 * forward, and succeed when the position after the last byte is still flagged at the end.
 */
#include "bridge/access_table.hpp"

#include <algorithm>
#include <charconv>

namespace bridge {

namespace {

// Positions reachable in an input of `size` bytes, one flag per position 0..size.
using Reachable = std::vector<char>;

bool any_reachable(const Reachable& reachable) {
    return std::find(reachable.begin(), reachable.end(), 1) != reachable.end();
}

// From every reachable position, any run of characters: every later position is reachable.
void spread_any_run(Reachable& reachable) {
    // The first reachable position stays set, since a run may be empty: flags 0 1 0 0 become 0 1 1
    // 1. With no flag set, first is the end and nothing is filled.
    auto first = std::find(reachable.begin(), reachable.end(), 1);
    std::fill(first, reachable.end(), 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// GlobPattern

base::Result<GlobPattern> GlobPattern::parse(std::string_view text) {
    // Each character outside a class becomes one token and a whole class becomes one token. Only a
    // class can make parsing fail; empty text gives no tokens and so matches only the empty label.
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
            // For "[!]a]" the "!" sets negated, the first "]" is taken as a member, "a" follows,
            // and the second "]" closes the class.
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
                // Bounds are unsigned so that bytes from 0x80 up order the same way here and in
                // token_matches, whether or not char is signed.
                auto low = static_cast<unsigned char>(text[j]);
                // A "-" makes a range only with a member after it: "[a-c]" gives the range a to c,
                // while in "[a-]" both "a" and "-" are single members.
                if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
                    auto high = static_cast<unsigned char>(text[j + 2]);
                    if (high < low)
                        return base::unexpected("label pattern `" + pattern.m_text +
                                                "` has a reversed range in a class");
                    token.ranges.emplace_back(low, high);
                    j += 3;
                } else {
                    // A single member is stored as a range of one, so token_matches needs just one
                    // kind of test.
                    token.ranges.emplace_back(low, low);
                    ++j;
                }
            }
            if (!closed)
                return base::unexpected("label pattern `" + pattern.m_text +
                                        "` has an unterminated class");
            // Leaves i on the closing bracket, which the loop's own increment then steps over.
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
        // matches() handles runs itself before it calls this function, since a run may take any
        // number of bytes.
        case TokenKind::AnyRun:
            break;
    }
    return false;
}

bool GlobPattern::matches(std::string_view label) const {
    // Simulates the pattern over all reachable positions at once: linear in the label for
    // every token, so no label makes matching backtrack.
    Reachable reachable(label.size() + 1, 0);
    // After each token, reachable[p] says whether the tokens so far can consume exactly the first
    // p bytes. For "a*c" on "abc" the flags go 1000, 0100, 0111, 0001, and the last one set means
    // a match.
    reachable[0] = 1;
    for (const auto& token : m_tokens) {
        if (token.kind == TokenKind::AnyRun) {
            spread_any_run(reachable);
            continue;
        }
        // Runs from the end down, so that reachable[pos] still holds the previous token's result
        // when it is read. Going up, one token could consume several bytes in a row.
        for (std::size_t pos = label.size(); pos-- > 0;)
            reachable[pos + 1] =
                reachable[pos] && token_matches(token, static_cast<unsigned char>(label[pos]));
        // This token consumed one byte, so the start of the label can no longer be a reachable
        // position.
        reachable[0] = 0;
        if (!any_reachable(reachable)) return false;
    }
    return reachable[label.size()] == 1;
}

// ---------------------------------------------------------------------------------------------
// UrlPattern

namespace {

using Part = UrlPattern::Part;
using Component = UrlPattern::Component;

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point (ASCII subset)
bool is_name_code_point(char c, bool first) {
    return is_ascii_alpha(c) || c == '_' || c == '$' || (!first && is_ascii_digit(c));
}

bool is_protocol_literal(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '.' || c == '-';
}
bool is_hostname_literal(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '.' || c == '-' || c == '_';
}
// Characters that a URL path keeps as they are, less the pattern syntax.
bool is_pathname_literal(char c) {
    if (is_ascii_alpha(c) || is_ascii_digit(c)) return true;
    // Characters that the switch in parse_component handles, such as "*", ":" and "+", never get
    // as far as this set.
    constexpr std::string_view others = "-._~!$&'=;,@%/";
    return others.find(c) != std::string_view::npos;
}

// Says whether ":name" may stand for a path segment. UrlPattern::parse allows it in the pathname
// alone.
enum class NameSegments { Refuse, Allow };

base::Result<Component> parse_component(std::string_view whole, std::string_view component_name,
                                        std::string_view text, bool (*is_literal)(char),
                                        NameSegments names) {
    auto refuse = [&](std::string_view what) {
        return base::unexpected("URL pattern `" + std::string(whole) + "`: " + std::string(what) +
                                " in the " + std::string(component_name) + " is not supported");
    };
    Component parts;
    auto append_literal = [&parts](char c) {
        if (parts.empty() || parts.back().kind != Part::Kind::Literal)
            parts.push_back(Part{Part::Kind::Literal, {}});
        parts.back().text.push_back(c);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
            case '*':
                parts.push_back(Part{Part::Kind::FullWildcard, {}});
                continue;
            case '(':
            case ')':
                return refuse("a regular-expression group");
            case '{':
            case '}':
                return refuse("a group");
            case '?':
            case '+':
                return refuse(std::string("the modifier \"") + c + "\"");
            case '\\':
                return refuse("an escape");
            case ':': {
                if (names == NameSegments::Refuse) return refuse("\":\"");
                std::size_t j = i + 1;
                while (j < text.size() && is_name_code_point(text[j], j == i + 1)) ++j;
                // No name character followed the colon. A digit cannot come first, so ":1" is
                // refused here too.
                if (j == i + 1) return refuse("\":\" without a group name");
                parts.push_back(
                    Part{Part::Kind::SegmentWildcard, std::string(text.substr(i + 1, j - i - 1))});
                // For ":id/x" j stops at the "/", so i goes back to the "d" and the loop's
                // increment resumes at the "/".
                i = j - 1;
                continue;
            }
            default:
                break;
        }
        // Tested before is_literal so that the message does not quote a lone byte of a multi-byte
        // character.
        if (static_cast<unsigned char>(c) >= 0x80) return refuse("non-ASCII text");
        if (!is_literal(c)) return refuse(std::string("the character \"") + c + "\"");
        append_literal(c);
    }
    return parts;
}

Component wildcard() {
    return Component{Part{Part::Kind::FullWildcard, {}}};
}
Component literal(std::string text) {
    // A component without parts matches only the empty string, so no empty literal part is needed.
    if (text.empty()) return {};
    return Component{Part{Part::Kind::Literal, std::move(text)}};
}

// Matches a whole input, as the standard's component regular expressions (anchored) do.
// A full wildcard is "(.*)", a ":name" segment "([^/]+?)".
bool match_component(const Component& component, std::string_view input) {
    // The flags mean the same as in GlobPattern::matches, but a literal part may advance by
    // several bytes at once, so literals and segments write into a fresh vector.
    Reachable reachable(input.size() + 1, 0);
    reachable[0] = 1;
    for (const auto& part : component) {
        switch (part.kind) {
            case Part::Kind::FullWildcard:
                spread_any_run(reachable);
                break;
            case Part::Kind::SegmentWildcard: {
                // Position q is reachable when some reachable p < q has no "/" in input[p, q).
                bool open = false;  // a reachable start with no "/" since
                Reachable next(input.size() + 1, 0);
                for (std::size_t pos = 0; pos < input.size(); ++pos) {
                    // Opening comes before the "/" test, so a start that sits on a "/" is closed
                    // at once. On "a/b" from position 0 only position 1 becomes reachable; next[0]
                    // stays 0, as a segment needs at least one byte.
                    if (reachable[pos]) open = true;
                    if (input[pos] == '/') open = false;
                    next[pos + 1] = open ? 1 : 0;
                }
                reachable.swap(next);
                break;
            }
            case Part::Kind::Literal: {
                const std::string& lit = part.text;
                Reachable next(input.size() + 1, 0);
                // The bound keeps each comparison inside the input. A literal longer than the
                // input flags nothing, and the check after the switch then ends the match.
                for (std::size_t pos = 0; pos + lit.size() <= input.size(); ++pos)
                    if (reachable[pos] && input.compare(pos, lit.size(), lit) == 0)
                        next[pos + lit.size()] = 1;
                reachable.swap(next);
                break;
            }
        }
        if (!any_reachable(reachable)) return false;
    }
    return reachable[input.size()] == 1;
}

}  // namespace

base::Result<UrlPattern> UrlPattern::parse(std::string_view text) {
    UrlPattern pattern;
    pattern.m_text = std::string(text);
    auto refuse = [&](std::string_view why) {
        return base::unexpected("URL pattern `" + pattern.m_text + "`: " + std::string(why));
    };

    auto scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos)
        return refuse(
            "must start with a protocol and \"://\" (relative patterns are not supported)");

    std::string protocol(text.substr(0, scheme_end));
    // match_component compares bytes exactly, so case is folded here once, as it is for the
    // hostname below.
    std::transform(protocol.begin(), protocol.end(), protocol.begin(), to_lower);
    if (protocol.empty()) return refuse("the protocol is empty");
    auto protocol_parts =
        parse_component(text, "protocol", protocol, is_protocol_literal, NameSegments::Refuse);
    // Rewrapped because a Result<Component> does not convert to a Result<UrlPattern>; the message
    // already names the pattern.
    if (!protocol_parts) return base::unexpected(protocol_parts.error());
    pattern.m_protocol = *protocol_parts;
    // Neighbouring literals are merged, so a protocol without wildcards is exactly one literal
    // part. Only such a protocol has a known first letter and default port.
    bool literal_protocol = !protocol_parts->empty() && protocol_parts->size() == 1 &&
                            (*protocol_parts)[0].kind == Part::Kind::Literal;
    if (literal_protocol && !is_ascii_alpha(protocol[0]))
        return refuse("the protocol must start with a letter");

    std::string_view rest = text.substr(scheme_end + 3);
    auto path_start = rest.find('/');
    std::string_view authority = rest.substr(0, path_start);
    bool has_pathname = path_start != std::string_view::npos;

    for (char c : std::string_view("?#"))
        if (rest.find(c) != std::string_view::npos)
            return refuse(c == '?' ? "search parts (\"?\") are not supported"
                                   : "hash parts (\"#\") are not supported");
    if (authority.find('@') != std::string_view::npos)
        return refuse("username and password parts (\"@\") are not supported");
    // With brackets ruled out, the first colon in the authority can only be the one before the
    // port.
    if (authority.find('[') != std::string_view::npos ||
        authority.find(']') != std::string_view::npos)
        return refuse("IPv6 hostnames are not supported");

    auto colon = authority.find(':');
    std::string hostname(authority.substr(0, colon));
    std::transform(hostname.begin(), hostname.end(), hostname.begin(), to_lower);
    if (hostname.empty()) return refuse("the hostname is empty");
    auto hostname_parts =
        parse_component(text, "hostname", hostname, is_hostname_literal, NameSegments::Refuse);
    if (!hostname_parts) return base::unexpected(hostname_parts.error());
    pattern.m_hostname = *hostname_parts;
    bool hostname_is_literal =
        std::all_of(hostname_parts->begin(), hostname_parts->end(),
                    [](const Part& p) { return p.kind == Part::Kind::Literal; });
    // A fixed scheme that is not special keeps its hostname as written, apart from case. A
    // protocol with a wildcard may stand for a special scheme, so its fixed hostname is
    // canonicalised too.
    if (hostname_is_literal && (!literal_protocol || url::is_special_scheme(protocol))) {
        // Canonicalise a fixed hostname the way the URL parser does ("0x7f.1" is 127.0.0.1).
        auto probe = url::parse("https://" + hostname + "/");
        if (!probe || !probe->host) return refuse("the hostname is not a valid host");
        pattern.m_hostname = literal(url::serialize_host(*probe->host));
    }

    if (colon != std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        if (port == "*") {
            pattern.m_port = wildcard();
        } else {
            unsigned value = 0;
            // Parsing must use up the whole text: "80a" stops at the "a" and is refused, and a
            // number too large for unsigned sets ec.
            auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
            if (port.empty() || ec != std::errc() || end != port.data() + port.size() ||
                value > 65535)
                return refuse("the port must be a number from 0 to 65535, or \"*\"");
            auto default_port = literal_protocol ? url::default_port(protocol) : std::nullopt;
            pattern.m_port = (default_port && *default_port == value)
                                 ? Component{}
                                 : literal(std::to_string(value));
        }
    } else {
        // The standard leaves a component wildcard only when no later component was written.
        pattern.m_port = has_pathname ? Component{} : wildcard();
    }

    if (has_pathname) {
        std::string_view pathname = rest.substr(path_start);
        std::size_t seg_start = 0;
        // The "<=" lets the empty segment after a trailing "/" be visited, and the step past the
        // end then stops the loop. "/a/.." yields "", "a" and "..", and the last is refused;
        // "/a..b" passes, because only whole segments count.
        while (seg_start <= pathname.size()) {
            auto seg_end = pathname.find('/', seg_start);
            if (seg_end == std::string_view::npos) seg_end = pathname.size();
            auto segment = pathname.substr(seg_start, seg_end - seg_start);
            if (segment == "." || segment == "..")
                return refuse("\".\" and \"..\" path segments are not supported");
            seg_start = seg_end + 1;
        }
        auto pathname_parts =
            parse_component(text, "pathname", pathname, is_pathname_literal, NameSegments::Allow);
        if (!pathname_parts) return base::unexpected(pathname_parts.error());
        pattern.m_pathname = *pathname_parts;
    } else {
        pattern.m_pathname = wildcard();
    }
    return pattern;
}

bool UrlPattern::matches(const url::URL& url) const {
    // All four components must match in full. The URL's query and fragment are not looked at, so
    // they never affect the result.
    return match_component(m_protocol, url.scheme) && match_component(m_hostname, url.hostname()) &&
           match_component(m_port, url.port_string()) &&
           match_component(m_pathname, url.pathname());
}

}  // namespace bridge
