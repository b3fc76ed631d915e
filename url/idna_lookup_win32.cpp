// Domain labels through the system's IdnToAscii. It reports a failure without saying which rule
// failed, so the hyphen and length rules that the URL Standard turns off are recognised from the
// label itself; domain_to_ascii.cpp then checks the pieces again, so a label is never accepted
// on this guess alone.

#include <windows.h>

#include <string>

#include "url/idna_lookup.hpp"
#include "url/punycode.hpp"

namespace url::idna {

namespace {

constexpr std::size_t max_label_octets = 63;

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
    return wide;
}

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
           label[2] == '-' && label[3] == '-';
}

bool breaks_hyphen_rule(std::string_view label) {
    if (label.empty()) return false;
    return label.front() == '-' || label.back() == '-' ||
           (label.size() >= 4 && label[2] == '-' && label[3] == '-');
}

bool has_leading_ascii_run(std::string_view label) {
    return label.size() >= 2 && static_cast<unsigned char>(label[0]) < 0x80 &&
           static_cast<unsigned char>(label[1]) < 0x80;
}

// IdnToAscii on one label, without its STD3 flag (which looks at the label before mapping).
Lookup system_to_ascii(std::string_view label) {
    std::wstring wide = widen(label);
    if (wide.empty()) return {Status::Invalid, {}};
    wchar_t out[256];
    int written = IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), out, 256);
    if (written > 0) {
        std::string ascii;
        ascii.reserve(static_cast<std::size_t>(written));
        for (int i = 0; i < written; ++i) {
            wchar_t c = out[i];
            if (c == L'\0') break;
            if (c >= 0x80) return {Status::Invalid, {}};
            ascii += static_cast<char>(c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c);
        }
        if (ascii.size() > max_label_octets) return {Status::LabelTooLong, {}};
        return {Status::Ok, std::move(ascii)};
    }
    if (breaks_hyphen_rule(label)) return {Status::HyphenRule, {}};
    if (label.size() > max_label_octets && has_leading_ascii_run(label))
        return {Status::LabelTooLong, {}};
    return {Status::Invalid, {}};
}

}  // namespace

Lookup to_ascii(std::string_view label, bool use_std3_ascii_rules) {
    // IdnToAscii passes any label with the ACE prefix through; UTS #46 wants an A-label to be
    // ASCII Punycode of a valid non-ASCII label that encodes back to the same text.
    if (starts_with_ace_prefix(label)) {
        if (!is_ascii(label)) return {Status::Invalid, {}};
        std::string lower(label);
        for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        auto decoded = punycode_decode(std::string_view(lower).substr(4));
        if (!decoded || decoded->empty() || is_ascii(*decoded)) return {Status::Invalid, {}};
        auto encoded = punycode_encode(*decoded);
        if (!encoded || *encoded != std::string_view(lower).substr(4)) return {Status::Invalid, {}};
        if (system_to_ascii(*decoded).status != Status::Ok) return {Status::Invalid, {}};
        return {Status::Ok, std::move(lower)};
    }
    Lookup result = system_to_ascii(label);
    // UseSTD3ASCIIRules: the mapped label may hold only letters, digits and hyphens. This looks
    // at IdnToAscii's output, which keeps every ASCII code point of the mapped label.
    if (use_std3_ascii_rules && result.status == Status::Ok) {
        for (char c : result.output) {
            bool ldh = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
            if (!ldh) return {Status::Invalid, {}};
        }
    }
    return result;
}

}  // namespace url::idna
