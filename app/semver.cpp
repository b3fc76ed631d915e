/*
 * Parses a version strictly and writes it back. parse peels the text from the right, build
 * metadata first, then pre-release, then the three numbers, and returns an error quoting the whole
 * input as soon as one part breaks a rule.
 */
#include "app/semver.hpp"

#include <charconv>

namespace app {
namespace {

// A numeric identifier: digits only, no leading zero unless it is "0".
bool parse_numeric(std::string_view text, std::uint64_t& out) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    // from_chars reports overflow past 64 bits through ec, and the ptr check rejects trailing
    // characters such as the x in "1x".
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && ptr == text.data() + text.size();
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; numeric ones without leading zeros
// when `numeric_rule` is set (pre-release), any when not (build metadata).
bool valid_identifiers(std::string_view text, bool numeric_rule) {
    if (text.empty()) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view id =
            text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        // Catches "a..b" as well as a leading or trailing dot.
        if (id.empty()) return false;
        bool all_digits = true;
        for (char c : id) {
            if (!is_identifier_char(c)) return false;
            all_digits = all_digits && c >= '0' && c <= '9';
        }
        // So "01" fails in a pre-release, while "0" and "01a" pass.
        if (numeric_rule && all_digits && id.size() > 1 && id[0] == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

base::Result<SemVer> SemVer::parse(std::string_view text) {
    SemVer version;
    std::string_view rest = text;
    // The plus must be cut first, since metadata may contain dashes: "1.2.3-rc-1+a-b" gives "a-b",
    // and the first dash left then yields "rc-1".
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        std::string_view build = rest.substr(plus + 1);
        if (!valid_identifiers(build, false))
            return base::unexpected("invalid build metadata in version `" + std::string(text) +
                                    "`");
        version.build_metadata = std::string(build);
        rest = rest.substr(0, plus);
    }
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        std::string_view pre = rest.substr(dash + 1);
        if (!valid_identifiers(pre, true))
            return base::unexpected("invalid pre-release in version `" + std::string(text) + "`");
        version.pre_release = std::string(pre);
        rest = rest.substr(0, dash);
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = rest.find('.');
        std::string_view number = i < 2 ? rest.substr(0, dot) : rest;
        if ((i < 2 && dot == std::string_view::npos) || !parse_numeric(number, *parts[i]))
            return base::unexpected("invalid version `" + std::string(text) + "`");
        if (i < 2) rest = rest.substr(dot + 1);
    }
    return version;
}

// For a parsed version this gives back the exact input, as numbers with leading zeros were
// refused.
std::string SemVer::to_string() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) out += "-" + pre_release;
    if (!build_metadata.empty()) out += "+" + build_metadata;
    return out;
}

}  // namespace app
