#pragma once

// One label through the system's IDNA library: UTS #46 mapping (non-transitional), then
// ToASCII. libidn2 on Linux; the system's IdnToAscii on Windows. domain_to_ascii.cpp works
// around what these libraries do differently from the URL Standard, by the status given here.

#include <string>
#include <string_view>

namespace url::idna {

enum class Status {
    Ok,
    LabelTooLong,   // the A-label would exceed DNS's 63 octets
    HyphenRule,     // IDNA2008's hyphen rules (positions 3-4, start or end)
    DomainTooLong,  // the whole name would exceed DNS's length
    Invalid,        // anything else: disallowed code points, bidi or joiner rules, bad Punycode
};

struct Lookup {
    Status status = Status::Ok;
    std::string output;  // the ASCII form, when Ok
};

Lookup to_ascii(std::string_view label, bool use_std3_ascii_rules);

}  // namespace url::idna
