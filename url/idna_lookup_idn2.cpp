/*
 * Converts one label to ASCII with libidn2, folding the library's return codes into Status and
 * copying its result into a std::string.
 */
#include <idn2.h>

#include <cstdint>
#include <memory>

#include "url/idna_lookup.hpp"

namespace url::idna {

namespace {

struct Idn2Free {
    void operator()(char* p) const { idn2_free(p); }
};

Status status_of(int rc) {
    switch (rc) {
        case IDN2_OK:
            return Status::Ok;
        case IDN2_TOO_BIG_LABEL:
        case IDN2_PUNYCODE_BIG_OUTPUT:
            return Status::LabelTooLong;
        case IDN2_2HYPHEN:
        case IDN2_HYPHEN_STARTEND:
            return Status::HyphenRule;
        case IDN2_TOO_BIG_DOMAIN:
            return Status::DomainTooLong;
        default:
            return Status::Invalid;
    }
}

}  // namespace

Lookup to_ascii(std::string_view label, bool use_std3_ascii_rules) {
    const int flags = IDN2_NONTRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP |
                      (use_std3_ascii_rules ? IDN2_USE_STD3_ASCII_RULES : 0);
    // libidn2 reads up to a terminating NUL, which a string_view need not have, so the label is
    // copied first.
    std::string input(label);
    char* raw = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()),
                            reinterpret_cast<uint8_t**>(&raw), flags);
    // Owned before rc is checked, so the library's buffer is freed on both returns, and also if
    // building the string below throws.
    std::unique_ptr<char, Idn2Free> owned(raw);
    if (rc != IDN2_OK) return {status_of(rc), {}};
    return {Status::Ok, std::string(raw)};
}

}  // namespace url::idna
