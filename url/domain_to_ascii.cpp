// https://url.spec.whatwg.org/#concept-domain-to-ascii
//
// Unicode ToASCII (https://www.unicode.org/reports/tr46/#ToASCII) comes from the system's IDNA
// library (url/idna_lookup.hpp: libidn2, or IdnToAscii on Windows), which maps and normalises
// labels as UTS #46 says but then also applies IDNA2008's label rules. The URL Standard turns
// several of those off (CheckHyphens false, VerifyDnsLength false for be_strict false) and keeps
// ASCII domains as they are, so this file works label by label and asks the library only about
// the labels that need it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "url/idna_lookup.hpp"
#include "url/percent_encoding.hpp"
#include "url/punycode.hpp"
#include "url/url.hpp"

namespace url {

namespace {

using idna::Status;

constexpr std::string_view ace_prefix = "xn--";

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && to_ascii_lower(label[0]) == 'x' &&
           to_ascii_lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-';
}

// Errors of IDNA2008 that UTS #46 reports only with CheckHyphens or VerifyDnsLength set.
bool is_hyphen_or_length_error(Status status) {
    return status == Status::HyphenRule || status == Status::LabelTooLong ||
           status == Status::DomainTooLong;
}

// The full stops that UTS #46 maps to '.' and so separate labels: U+002E, U+3002, U+FF0E and
// U+FF61. Returns the byte length of the separator at `i`, or 0.
std::size_t label_separator_length(std::string_view domain, std::size_t i) {
    if (domain[i] == '.') return 1;
    std::string_view rest = domain.substr(i);
    if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
        rest.starts_with("\xEF\xBD\xA1")) {
        return 3;
    }
    return 0;
}

// The mapped, normalised and validated form of a hyphen-free piece of a label, as Unicode.
std::optional<std::string> mapped_piece(std::string_view piece, bool std3) {
    if (is_ascii(piece)) return ascii_lowercase(piece);
    idna::Lookup result = idna::to_ascii(piece, std3);
    if (result.status == Status::LabelTooLong) {
        // A long ASCII run makes the A-label too long for DNS. Map the run on its own, but
        // keep its last character with what follows, which may combine with it.
        std::size_t run = 0;
        while (run < piece.size() && static_cast<unsigned char>(piece[run]) < 0x80) ++run;
        if (run < 2) return std::nullopt;
        auto rest = mapped_piece(piece.substr(run - 1), std3);
        if (!rest) return std::nullopt;
        return ascii_lowercase(piece.substr(0, run - 1)) + *rest;
    }
    if (result.status != Status::Ok) return std::nullopt;
    if (!starts_with_ace_prefix(result.output)) return result.output;
    return punycode_decode(std::string_view(result.output).substr(ace_prefix.size()));
}

// Since UTS #46 15.1 the mapping table no longer keeps IDNA2003's treatment of a few code
// points, where older tables (libidn2's among them) still do:
// - capitals whose lowercase letters came to Unicode after version 3.2 map to those letters
//   (and U+1E9E to U+00DF) instead of being disallowed (or, for U+1E9E, mapped to "ss");
// - the five CJK compatibility ideographs of Normalization Corrigendum 4 map as NFKC maps
//   them today instead of being disallowed;
// - the deprecated format characters U+180E and U+206A to U+206F are ignored.
// This applies those entries first, so that the library sees the current mapping's result.
// https://www.unicode.org/reports/tr46/#Modifications
constexpr std::uint32_t ignored = 0;

std::uint32_t current_mapping_of(std::uint32_t cp) {
    switch (cp) {
        case 0x1E9E:
            return 0x00DF;  // LATIN CAPITAL LETTER SHARP S
        case 0x04C0:
            return 0x04CF;  // CYRILLIC LETTER PALOCHKA
        case 0x2132:
            return 0x214E;  // TURNED CAPITAL F
        case 0x2183:
            return 0x2184;  // ROMAN NUMERAL REVERSED ONE HUNDRED
        case 0x2F868:
            return 0x36FC;
        case 0x2F874:
            return 0x5F53;
        case 0x2F91F:
            return 0x243AB;
        case 0x2F95F:
            return 0x7AEE;
        case 0x2F9BF:
            return 0x45D7;
        case 0x180E:
            return ignored;  // MONGOLIAN VOWEL SEPARATOR
        default:
            break;
    }
    if (cp >= 0x206A && cp <= 0x206F) return ignored;
    // GEORGIAN CAPITAL LETTERs (Asomtavruli) to the Nuskhuri small letters U+2D00 to U+2D2D.
    if ((cp >= 0x10A0 && cp <= 0x10C5) || cp == 0x10C7 || cp == 0x10CD) return cp + 0x1C60;
    return cp;
}

std::string apply_current_mapping(std::string_view label) {
    std::string result;
    result.reserve(label.size());
    for (std::size_t i = 0; i < label.size();) {
        auto byte = static_cast<unsigned char>(label[i]);
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        if (length == 1 || i + length > label.size()) {
            result += label[i++];
            continue;
        }
        std::uint32_t cp = byte & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(label[i + k]) & 0x3F);
        }
        std::uint32_t mapped = current_mapping_of(cp);
        if (mapped == cp) {
            result.append(label.substr(i, length));
        } else if (mapped != ignored) {
            append_utf8(result, mapped);
        }
        i += length;
    }
    return result;
}

// https://www.unicode.org/reports/tr46/#Processing (steps 1-4 for one non-ASCII label)
// and https://www.unicode.org/reports/tr46/#ToASCII (step 2 for it).
std::optional<std::string> label_to_ascii(std::string_view label, bool be_strict) {
    idna::Lookup result = idna::to_ascii(label, be_strict);
    if (result.status == Status::Ok) return result.output;
    if (be_strict || !is_hyphen_or_length_error(result.status)) return std::nullopt;
    // CheckHyphens is false: hyphens anywhere are allowed. '-' maps to itself and never
    // composes, so the pieces between hyphens map alone; the joined Unicode label is then
    // encoded as UTS #46 step 2 of ToASCII says.
    std::string unicode;
    std::size_t start = 0;
    while (start <= label.size()) {
        std::size_t hyphen = label.find('-', start);
        std::size_t end = hyphen == std::string_view::npos ? label.size() : hyphen;
        auto piece = mapped_piece(label.substr(start, end - start), be_strict);
        if (!piece) return std::nullopt;
        unicode += *piece;
        if (hyphen == std::string_view::npos) break;
        unicode += '-';
        start = hyphen + 1;
    }
    if (is_ascii(unicode)) return unicode;
    auto encoded = punycode_encode(unicode);
    if (!encoded) return std::nullopt;
    return std::string(ace_prefix) + *encoded;
}

// An ASCII label that starts with "xn--" must hold valid Punycode for a valid label.
bool is_valid_a_label(std::string_view label, bool be_strict) {
    Status status = idna::to_ascii(label, be_strict).status;
    if (status == Status::Ok) return true;
    if (be_strict || !is_hyphen_or_length_error(status)) return false;
    // Fall back to the Punycode itself when only the IDNA2008 hyphen or length rules failed.
    auto decoded = punycode_decode(label.substr(ace_prefix.size()));
    return decoded && !decoded->empty() && !is_ascii(*decoded);
}

// VerifyDnsLength: 1 to 253 octets in all (without a root label's dot), labels 1 to 63.
bool has_valid_dns_length(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
    if (domain.empty() || domain.size() > 253) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = domain.find('.', start);
        std::size_t end = dot == std::string_view::npos ? domain.size() : dot;
        if (end == start || end - start > 63) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool is_std3_ascii_label(std::string_view label) {
    for (char c : label) {
        if (!is_ascii_alphanumeric(c) && c != '-') return false;
    }
    return true;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-domain-to-ascii
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
    // 1. Let result be the result of running Unicode ToASCII with CheckHyphens false,
    //    CheckBidi true, CheckJoiners true, UseSTD3ASCIIRules beStrict, Transitional_Processing
    //    false and VerifyDnsLength beStrict.
    // NOTE: Without beStrict an all-ASCII domain is only ASCII-lowercased, and an ASCII label
    //       only lowercased and, with an "xn--" prefix, checked; libidn2 sees only the labels
    //       that hold more than ASCII.
    std::string result;
    if (!be_strict && is_ascii(domain)) {
        result = ascii_lowercase(domain);
    } else {
        result.reserve(domain.size());
        std::size_t start = 0;
        std::size_t i = 0;
        auto finish_label = [&](std::size_t end) -> bool {
            std::string_view label = domain.substr(start, end - start);
            if (label.empty()) return true;
            if (is_ascii(label)) {
                std::string lower = ascii_lowercase(label);
                if (be_strict && !is_std3_ascii_label(lower)) return false;
                if (starts_with_ace_prefix(lower) && !is_valid_a_label(lower, be_strict)) {
                    return false;
                }
                result += lower;
                return true;
            }
            auto ascii = label_to_ascii(apply_current_mapping(label), be_strict);
            if (!ascii) return false;
            result += *ascii;
            return true;
        };
        while (i < domain.size()) {
            std::size_t separator = label_separator_length(domain, i);
            if (separator == 0) {
                ++i;
                continue;
            }
            if (!finish_label(i)) return std::nullopt;
            result += '.';
            i += separator;
            start = i;
        }
        if (!finish_label(domain.size())) return std::nullopt;
        if (be_strict && !has_valid_dns_length(result)) return std::nullopt;
    }
    // 2-3. A failure, or an empty result, is a failure.
    if (result.empty()) return std::nullopt;
    // 4. Return result.
    return result;
}

}  // namespace url
