#include <string>

#include "url/url.hpp"

namespace url {

namespace {

// https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(IPv4Address address) {
    // 1-4. Each of the four bytes, most significant first, in decimal, joined by '.'.
    std::string output;
    for (int shift = 24; shift >= 0; shift -= 8) {
        output += std::to_string((address.value >> shift) & 0xFF);
        if (shift != 0) output += '.';
    }
    return output;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const IPv6Address& address) {
    static constexpr char hex[] = "0123456789abcdef";
    // 1-2. compress is the first longest run of two or more 0 pieces, if any.
    int compress = -1;
    int best_length = 1;
    for (int i = 0; i < 8;) {
        if (address.pieces[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address.pieces[j] == 0) ++j;
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        i = j;
    }
    // 3-5. Serialize the pieces, with "::" for the compressed run.
    std::string output;
    bool ignore0 = false;
    for (int piece_index = 0; piece_index < 8; ++piece_index) {
        // 1. If ignore0 is true and address[pieceIndex] is 0, then continue.
        if (ignore0 && address.pieces[piece_index] == 0) continue;
        // 2. Otherwise, if ignore0 is true, set ignore0 to false.
        ignore0 = false;
        // 3. If compress is pieceIndex: "::" when it is the first piece, ':' otherwise.
        if (compress == piece_index) {
            output += piece_index == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        // 4. Append address[pieceIndex], in lowercase hexadecimal, to output.
        std::uint16_t value = address.pieces[piece_index];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned digit = (value >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
                output += hex[digit];
                started = true;
            }
        }
        // 5. If pieceIndex is not 7, then append ':' to output.
        if (piece_index != 7) output += ':';
    }
    return output;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-host-serializer
std::string serialize_host(const Host& host) {
    // 1. If host is an IPv4 address, return the result of running the IPv4 serializer.
    if (const auto* ipv4 = std::get_if<IPv4Address>(&host)) return serialize_ipv4(*ipv4);
    // 2. If host is an IPv6 address, return '[' + the IPv6 serializer's result + ']'.
    if (const auto* ipv6 = std::get_if<IPv6Address>(&host)) {
        return '[' + serialize_ipv6(*ipv6) + ']';
    }
    // 3. Otherwise, host is a domain, opaque host, or empty host, return host.
    if (const auto* domain = std::get_if<Domain>(&host)) return domain->ascii;
    if (const auto* opaque = std::get_if<OpaqueHost>(&host)) return opaque->text;
    return {};
}

}  // namespace url
