/*
 * Parses a URL pattern string into four lists of parts and matches a parsed URL against them.
 * UrlPattern::parse cuts the text at its delimiters, then handles protocol, hostname, port and
 * pathname in that order, because the hostname and port rules depend on whether the protocol
 * turned out to be fixed text. The helpers return errors without the pattern text, and parse puts
 * it in front. Matching walks a component's parts over the input while keeping the set of
 * positions reachable so far, so wildcards need no backtracking.
 */
#include "bridge/url_pattern.hpp"

#include <algorithm>
#include <charconv>

#include "base/ascii.hpp"
#include "bridge/reachable_positions.hpp"

namespace bridge {

namespace {

using Part = UrlPattern::Part;
using Component = UrlPattern::Component;

using base::is_ascii_alpha;
using base::is_ascii_digit;

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point (ASCII subset)
bool is_name_code_point(char c, bool first) {
    // A digit may continue a name but not start one: ":a1" is the name "a1", while ":1a" has no
    // name and is refused.
    return is_ascii_alpha(c) || c == '_' || c == '$' || (!first && is_ascii_digit(c));
}

// A "+" is legal in a URL scheme but reads as a modifier in a pattern, so parse_component refuses
// it before this check is reached.
bool is_protocol_literal(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '.' || c == '-';
}
bool is_hostname_literal(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '.' || c == '-' || c == '_';
}
// Characters that a URL path keeps as they are, less the pattern syntax.
bool is_pathname_literal(char c) {
    if (is_ascii_alpha(c) || is_ascii_digit(c)) return true;
    // "%" passes through without decoding: "%2f" in a pattern matches "%2f" in a pathname, not "/"
    // or "%2F".
    constexpr std::string_view k_others = "-._~!$&'=;,@%/";
    return k_others.find(c) != std::string_view::npos;
}

// Whether ":" may open a named segment. Only the pathname passes Allow.
enum class NameSegments { Refuse, Allow };

// One component's text to its parts. Errors name what was found and where, for the caller to
// prefix with the whole pattern.
base::Result<Component> parse_component(std::string_view component_name, std::string_view text,
                                        bool (*is_literal)(char), NameSegments names) {
    auto refuse = [&](std::string_view what) {
        return base::unexpected(std::string(what) + " in the " + std::string(component_name) +
                                " is not supported");
    };
    Component parts;
    // Joins neighbouring literal characters into one part. parse_protocol and UrlPattern::parse
    // rely on this: a single part of kind Literal means the whole protocol is fixed text.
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
                if (j == i + 1) return refuse("\":\" without a group name");
                // The name is stored without its ":"; match_component never reads it.
                parts.push_back(
                    Part{Part::Kind::SegmentWildcard, std::string(text.substr(i + 1, j - i - 1))});
                // The loop's ++i then lands on j, the first character after the name. In "/:id/x"
                // the ":" is at 1 and j stops at 4, so parsing resumes at the second "/".
                i = j - 1;
                continue;
            }
            default:
                break;
        }
        // char may be signed, and then bytes of 0x80 and above are negative, so the comparison
        // needs the cast. Testing this before is_literal keeps part of a multi-byte character out
        // of the error text.
        if (static_cast<unsigned char>(c) >= 0x80) return refuse("non-ASCII text");
        if (!is_literal(c)) return refuse(std::string("the character \"") + c + "\"");
        append_literal(c);
    }
    return parts;
}

Component wildcard() {
    return Component{Part{Part::Kind::FullWildcard, {}}};
}
// Empty text gives a component with no parts, which matches only an empty input.
Component literal(std::string text) {
    if (text.empty()) return {};
    return Component{Part{Part::Kind::Literal, std::move(text)}};
}

// Matches a whole input, as the standard's component regular expressions (anchored) do.
// A full wildcard is "(.*)", a ":name" segment "([^/]+?)".
bool match_component(const Component& component, std::string_view input) {
    // reachable[p] is 1 when the parts handled so far can consume exactly the first p characters.
    // There is one entry more than there are characters because p may equal the length.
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
                // A start at pos is taken in before the "/" test, so a start on a "/" closes again
                // at once. next[0] stays 0 because a segment needs at least one character. For
                // input "/ab" with only position 1 reachable, next becomes 0, 0, 1, 1.
                for (std::size_t pos = 0; pos < input.size(); ++pos) {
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
                // The bound is written as a sum because input.size() - lit.size() would wrap
                // around for a literal longer than the input; as it stands, the loop then does not
                // run and nothing stays reachable.
                for (std::size_t pos = 0; pos + lit.size() <= input.size(); ++pos)
                    if (reachable[pos] && input.compare(pos, lit.size(), lit) == 0)
                        next[pos + lit.size()] = 1;
                reachable.swap(next);
                break;
            }
        }
        if (!any_reachable(reachable)) return false;
    }
    // Only the end position counts, which anchors the match. For "/:id" against "/ab/c", positions
    // 2 and 3 are reachable but 5 is not, so the match fails.
    return reachable[input.size()] == 1;
}

// The constructor string cut at its delimiters: "<protocol>://<authority><pathname>".
struct PatternPieces {
    // The members are views into the text given to split_pattern and must not outlive it.
    std::string_view protocol;
    std::string_view authority;
    std::optional<std::string_view> pathname;  // from its "/", when one was written
};

base::Result<PatternPieces> split_pattern(std::string_view text) {
    auto scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos)
        return base::unexpected(
            "must start with a protocol and \"://\" (relative patterns are not supported)");
    std::string_view rest = text.substr(scheme_end + 3);
    // Searched in everything after "://" before the components are parsed, so a "?" there is
    // reported as a search part and not as a modifier.
    if (rest.find('?') != std::string_view::npos)
        return base::unexpected("search parts (\"?\") are not supported");
    if (rest.find('#') != std::string_view::npos)
        return base::unexpected("hash parts (\"#\") are not supported");

    PatternPieces pieces;
    pieces.protocol = text.substr(0, scheme_end);
    // With no "/" the position is npos, and substr then gives the whole rest as the authority. A
    // rest of "*.test:8080/a" gives "*.test:8080" and "/a".
    auto path_start = rest.find('/');
    pieces.authority = rest.substr(0, path_start);
    if (path_start != std::string_view::npos) pieces.pathname = rest.substr(path_start);
    // Only the authority is searched, since "@" is an ordinary character in a pathname.
    if (pieces.authority.find('@') != std::string_view::npos)
        return base::unexpected("username and password parts (\"@\") are not supported");
    // The authority is later cut at its first ":", which would fall inside a bracketed address.
    if (pieces.authority.find('[') != std::string_view::npos ||
        pieces.authority.find(']') != std::string_view::npos)
        return base::unexpected("IPv6 hostnames are not supported");
    return pieces;
}

// The protocol component, lowercased; a literal protocol must start with a letter.
base::Result<Component> parse_protocol(const std::string& protocol) {
    if (protocol.empty()) return base::unexpected(std::string("the protocol is empty"));
    auto parts = parse_component("protocol", protocol, is_protocol_literal, NameSegments::Refuse);
    if (!parts) return parts;
    // protocol[0] exists because the empty protocol was refused above. "1a" passes the character
    // check and is refused here.
    if (parts->size() == 1 && (*parts)[0].kind == Part::Kind::Literal &&
        !is_ascii_alpha(protocol[0]))
        return base::unexpected(std::string("the protocol must start with a letter"));
    return parts;
}

// The hostname component, lowercased. A fixed hostname of a special (or wildcard) protocol is
// canonicalised the way the URL parser does it ("0x7f.1" is 127.0.0.1).
base::Result<Component> parse_hostname(const std::string& hostname,
                                       const std::optional<std::string>& literal_protocol) {
    if (hostname.empty()) return base::unexpected(std::string("the hostname is empty"));
    auto parts = parse_component("hostname", hostname, is_hostname_literal, NameSegments::Refuse);
    if (!parts) return parts;
    bool is_fixed = std::all_of(parts->begin(), parts->end(),
                                [](const Part& p) { return p.kind == Part::Kind::Literal; });
    // Wildcards cannot go through the URL parser, and a literal protocol that is not special keeps
    // the lowercased hostname as written.
    if (!is_fixed || (literal_protocol && !url::is_special_scheme(*literal_protocol))) return parts;
    // https is a special scheme, so the parser applies its domain and IPv4 rules here; only the
    // host of the result is used.
    auto probe = url::parse("https://" + hostname + "/");
    if (!probe || !probe->host)
        return base::unexpected(std::string("the hostname is not a valid host"));
    return literal(url::serialize_host(*probe->host));
}

// The port component. Omitted, it is the empty port when a pathname follows (the standard
// leaves a component a wildcard only when no later component was written) and a wildcard
// otherwise; the protocol's default port written out counts as omitted.
base::Result<Component> parse_port(std::optional<std::string_view> port, bool has_pathname,
                                   const std::optional<std::string>& literal_protocol) {
    // The empty component matches only a URL whose port string is empty.
    if (!port) return has_pathname ? Component{} : wildcard();
    if (*port == "*") return wildcard();
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    // The end check refuses trailing text such as "80a", and ec reports a number too large for
    // unsigned. An empty port, from a ":" with nothing after it, is refused too.
    if (port->empty() || ec != std::errc() || end != port->data() + port->size() || value > 65535)
        return base::unexpected(std::string("the port must be a number from 0 to 65535, or \"*\""));
    auto default_port = literal_protocol ? url::default_port(*literal_protocol) : std::nullopt;
    // A parsed URL drops its scheme's default port, so for https a literal "443" would never
    // match. With a wildcard protocol there is no default to compare with, and the digits stay
    // literal.
    if (default_port && *default_port == value) return Component{};
    // Writing the number back drops leading zeros: "08080" becomes "8080", the form a parsed URL
    // has.
    return literal(std::to_string(value));
}

// The pathname component; a wildcard when none was written. "." and ".." segments would match
// nothing the URL parser produces, so they are refused.
base::Result<Component> parse_pathname(std::optional<std::string_view> pathname) {
    if (!pathname) return wildcard();
    std::size_t segment_start = 0;
    // "<=" also visits the empty segment after a final "/", and the step past the last segment
    // ends the loop. "/a/.." gives "", "a" and "..", and the last is refused; "..." is not, as
    // only whole segments are compared.
    while (segment_start <= pathname->size()) {
        auto segment_end = pathname->find('/', segment_start);
        if (segment_end == std::string_view::npos) segment_end = pathname->size();
        auto segment = pathname->substr(segment_start, segment_end - segment_start);
        if (segment == "." || segment == "..")
            return base::unexpected(
                std::string("\".\" and \"..\" path segments are not supported"));
        segment_start = segment_end + 1;
    }
    return parse_component("pathname", *pathname, is_pathname_literal, NameSegments::Allow);
}

}  // namespace

base::Result<UrlPattern> UrlPattern::parse(std::string_view text) {
    UrlPattern pattern;
    // Set before anything can fail, because refuse reads it for the error text.
    pattern.m_text = std::string(text);
    auto refuse = [&](const std::string& why) {
        return base::unexpected("URL pattern `" + pattern.m_text + "`: " + why);
    };

    auto pieces = split_pattern(text);
    if (!pieces) return refuse(pieces.error());

    // The URL parser lowercases schemes, and hosts of special schemes, so the pattern must be
    // lowercase to match them. The pathname keeps its case.
    std::string protocol = base::ascii_lowercase(pieces->protocol);
    auto protocol_parts = parse_protocol(protocol);
    if (!protocol_parts) return refuse(protocol_parts.error());
    pattern.m_protocol = std::move(*protocol_parts);
    std::optional<std::string> literal_protocol;
    // Stays empty for a protocol with a wildcard, such as "http*", so no scheme's default port is
    // assumed.
    if (pattern.m_protocol.size() == 1 && pattern.m_protocol[0].kind == Part::Kind::Literal)
        literal_protocol = protocol;

    // Without a ":" the hostname is the whole authority and port stays unset, which parse_port
    // treats differently from an empty one. A second ":" ends up in the port text and is refused
    // there.
    auto colon = pieces->authority.find(':');
    std::string hostname = base::ascii_lowercase(pieces->authority.substr(0, colon));
    auto hostname_parts = parse_hostname(hostname, literal_protocol);
    if (!hostname_parts) return refuse(hostname_parts.error());
    pattern.m_hostname = std::move(*hostname_parts);

    std::optional<std::string_view> port;
    if (colon != std::string_view::npos) port = pieces->authority.substr(colon + 1);
    auto port_parts = parse_port(port, pieces->pathname.has_value(), literal_protocol);
    if (!port_parts) return refuse(port_parts.error());
    pattern.m_port = std::move(*port_parts);

    auto pathname_parts = parse_pathname(pieces->pathname);
    if (!pathname_parts) return refuse(pathname_parts.error());
    pattern.m_pathname = std::move(*pathname_parts);
    return pattern;
}

// All four components must match, and the first failure ends the check. With hostname "*.test" and
// pathname "/a/:id", the host "x.test" with "/a/7" matches; the host "test" fails for want of the
// dot, and "/a/7/b" fails at the second "/".
bool UrlPattern::matches(const url::URL& url) const {
    return match_component(m_protocol, url.scheme) && match_component(m_hostname, url.hostname()) &&
           match_component(m_port, url.port_string()) &&
           match_component(m_pathname, url.pathname());
}

}  // namespace bridge
