#pragma once

// URL parsing and serialisation following the WHATWG URL Standard.
// https://url.spec.whatwg.org/
//
// The record and the parser are the standard's; the getters are those of its URL API
// (https://url.spec.whatwg.org/#api). Inputs and outputs are UTF-8.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace url {

// https://url.spec.whatwg.org/#concept-host
struct Domain {
    std::string ascii;
    bool operator==(const Domain&) const = default;
};
struct IPv4Address {
    std::uint32_t value = 0;
    bool operator==(const IPv4Address&) const = default;
};
struct IPv6Address {
    std::array<std::uint16_t, 8> pieces{};
    bool operator==(const IPv6Address&) const = default;
};
struct OpaqueHost {
    std::string text;
    bool operator==(const OpaqueHost&) const = default;
};
struct EmptyHost {
    bool operator==(const EmptyHost&) const = default;
};
using Host = std::variant<Domain, IPv4Address, IPv6Address, OpaqueHost, EmptyHost>;

// https://url.spec.whatwg.org/#host-serializing
std::string serialize_host(const Host& host);

// https://url.spec.whatwg.org/#concept-origin
class Origin {
public:
    static Origin opaque();
    static Origin tuple(std::string scheme, Host host, std::optional<std::uint16_t> port);

    bool is_opaque() const { return m_opaque; }
    const std::string& scheme() const { return m_scheme; }
    const Host& host() const { return m_host; }
    const std::optional<std::uint16_t>& port() const { return m_port; }

    // https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
    std::string serialize() const;

    // https://html.spec.whatwg.org/multipage/browsers.html#same-origin
    // Two opaque origins are never the same here: each stands for a distinct, unknowable origin.
    bool is_same_origin(const Origin& other) const;

private:
    bool m_opaque = true;
    std::string m_scheme;
    Host m_host = EmptyHost{};
    std::optional<std::uint16_t> m_port;
};

// https://url.spec.whatwg.org/#concept-url
class URL {
public:
    // Record members, by the standard's names.
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<Host> host;
    std::optional<std::uint16_t> port;
    // An opaque path (a string) or a list of segments.
    std::variant<std::string, std::vector<std::string>> path = std::vector<std::string>{};
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool has_opaque_path() const { return std::holds_alternative<std::string>(path); }
    bool is_special() const;
    bool includes_credentials() const { return !username.empty() || !password.empty(); }

    // https://url.spec.whatwg.org/#concept-url-serializer
    std::string serialize(bool exclude_fragment = false) const;
    // https://url.spec.whatwg.org/#concept-url-origin
    Origin origin() const;

    // The URL API's getters.
    std::string href() const { return serialize(); }
    std::string origin_string() const { return origin().serialize(); }
    std::string protocol() const { return scheme + ":"; }
    std::string host_string() const;  // "host" getter: host and, when present, ":" port
    std::string hostname() const;
    std::string port_string() const;
    std::string pathname() const;
    std::string search() const;
    std::string hash() const;
};

// https://url.spec.whatwg.org/#concept-basic-url-parser (with no url or state override)
std::optional<URL> parse(std::string_view input, const URL* base = nullptr);

// https://url.spec.whatwg.org/#special-scheme
bool is_special_scheme(std::string_view scheme);
// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> default_port(std::string_view scheme);

// https://url.spec.whatwg.org/#percent-decode (bytes out, no UTF-8 check)
std::string percent_decode(std::string_view input);
// Percent-decodes, then turns the bytes into UTF-8, replacing every invalid sequence with
// U+FFFD as the Encoding Standard's UTF-8 decode without BOM does.
std::string percent_decode_utf8_lossy(std::string_view input);

// https://url.spec.whatwg.org/#concept-domain-to-ascii (be_strict false)
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace url
