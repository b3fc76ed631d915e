#pragma once

// The host parser and its parts.
// https://url.spec.whatwg.org/#host-parsing

#include <optional>
#include <string_view>

#include "url/url.hpp"

namespace url {

// https://url.spec.whatwg.org/#concept-host-parser
std::optional<Host> parse_host(std::string_view input, bool is_opaque);
// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<IPv4Address> parse_ipv4(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<IPv6Address> parse_ipv6(std::string_view input);
// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::optional<OpaqueHost> parse_opaque_host(std::string_view input);
// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input);

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(char c);
// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain_code_point(char c);

}  // namespace url
