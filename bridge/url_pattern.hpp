#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "url/url.hpp"

namespace bridge {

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

}  // namespace bridge
