// Unit tests of the URL library for the inputs an attacker would pick against an origin
// check, and for the helpers the WPT data does not reach. The WPT data itself runs in
// url_conformance.

#include "url/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/punycode.hpp"

namespace {

const std::string k_front_end_origin = "https://terminal.quorvane.io";

// ---------------------------------------------------------------------------------------
// Origins of crafted inputs: the origin each one really has, or a parse failure.

struct OriginCase {
    const char* name;
    const char* input;
    std::optional<std::string> origin;  // nullopt: the input must not parse
    std::string hostname;               // checked when the input parses
};

// The case's name in test names and failure messages.
void PrintTo(const OriginCase& c, std::ostream* os) {
    *os << c.name;
}

class OriginOfInput : public testing::TestWithParam<OriginCase> {};

TEST_P(OriginOfInput, HasTheExpectedOrigin) {
    const OriginCase& c = GetParam();
    auto parsed = url::parse(c.input);
    if (!c.origin) {
        EXPECT_FALSE(parsed.has_value()) << "parsed as " << parsed->href();
        return;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->origin_string(), *c.origin);
    EXPECT_EQ(parsed->hostname(), c.hostname);
}

INSTANTIATE_TEST_SUITE_P(
    AttackerInputs, OriginOfInput,
    testing::Values(
        OriginCase{"Plain", "https://terminal.quorvane.io/", k_front_end_origin,
                   "terminal.quorvane.io"},
        OriginCase{"UpperCaseAndDefaultPort", "HTTPS://TERMINAL.Quorvane.IO:443/x",
                   k_front_end_origin, "terminal.quorvane.io"},
        OriginCase{"DefaultPortWithLeadingZeros", "https://terminal.quorvane.io:00443/",
                   k_front_end_origin, "terminal.quorvane.io"},
        OriginCase{"OtherPort", "https://terminal.quorvane.io:8443/",
                   "https://terminal.quorvane.io:8443", "terminal.quorvane.io"},
        OriginCase{"HttpDefaultPort", "http://terminal.quorvane.io:80/",
                   "http://terminal.quorvane.io", "terminal.quorvane.io"},
        OriginCase{"UserinfoLooksLikeHost", "https://terminal.quorvane.io@evil.test/",
                   "https://evil.test", "evil.test"},
        OriginCase{"UserinfoWithPassword", "https://terminal.quorvane.io:443@evil.test/",
                   "https://evil.test", "evil.test"},
        OriginCase{"BackslashEndsTheHost", "https://evil.test\\@terminal.quorvane.io/",
                   "https://evil.test", "evil.test"},
        OriginCase{"HostAsSubdomainOfEvil", "https://terminal.quorvane.io.evil.test/",
                   "https://terminal.quorvane.io.evil.test", "terminal.quorvane.io.evil.test"},
        OriginCase{"PercentEncodedHost", "https://%74erminal.quorvane.io/", k_front_end_origin,
                   "terminal.quorvane.io"},
        OriginCase{"PercentEncodedDot", "https://terminal.quorvane.io%2eevil.test/",
                   "https://terminal.quorvane.io.evil.test", "terminal.quorvane.io.evil.test"},
        OriginCase{"FullwidthLetters", "https://\xEF\xBD\x94\xEF\xBD\x85rminal.quorvane.io/",
                   k_front_end_origin, "terminal.quorvane.io"},
        OriginCase{"IdeographicFullStops", "https://terminal\xE3\x80\x82quorvane\xE3\x80\x82io/",
                   k_front_end_origin, "terminal.quorvane.io"},
        OriginCase{"IdnHost",
                   "https://b\xC3\xBC"
                   "cher.example/",
                   "https://xn--bcher-kva.example", "xn--bcher-kva.example"},
        OriginCase{"TabsNewlinesAndSpaces", " \t https://term\tinal.quor\nvane.io/\r\n ",
                   k_front_end_origin, "terminal.quorvane.io"},
        OriginCase{"TabInScheme", "ht\ttps://terminal.quorvane.io/", k_front_end_origin,
                   "terminal.quorvane.io"},
        OriginCase{"MissingSlashes", "https:terminal.quorvane.io", k_front_end_origin,
                   "terminal.quorvane.io"},
        OriginCase{"Backslashes", "https:\\\\terminal.quorvane.io\\x", k_front_end_origin,
                   "terminal.quorvane.io"},
        OriginCase{"HexAndDecimalIPv4", "http://0x7f.1/", "http://127.0.0.1", "127.0.0.1"},
        OriginCase{"SingleNumberIPv4", "http://2130706433/", "http://127.0.0.1", "127.0.0.1"},
        OriginCase{"OctalIPv4", "http://0177.0.0.01/", "http://127.0.0.1", "127.0.0.1"},
        OriginCase{"IPv4TrailingDot", "http://127.0.0.1./", "http://127.0.0.1", "127.0.0.1"},
        OriginCase{"IPv6Long", "http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080", "[::1]"},
        OriginCase{"IPv6EmbeddedIPv4", "http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]",
                   "[::ffff:7f00:1]"},
        OriginCase{"JavascriptIsOpaque", "javascript:alert(document.domain)", "null", ""},
        OriginCase{"DataIsOpaque", "data:text/html,<script>x</script>", "null", ""},
        OriginCase{"FileIsOpaque", "file:///etc/passwd", "null", ""},
        OriginCase{"CustomSchemeIsOpaque", "oriel://localhost/index.html", "null", "localhost"},
        OriginCase{"BlobTakesItsPathsOrigin", "blob:https://terminal.quorvane.io/0-1-2",
                   k_front_end_origin, ""},
        OriginCase{"BlobOfDataIsOpaque", "blob:data:text/html,x", "null", ""},
        OriginCase{"PortTooLarge", "https://terminal.quorvane.io:65536/", std::nullopt, ""},
        OriginCase{"PortNotNumeric", "https://terminal.quorvane.io:44a/", std::nullopt, ""},
        OriginCase{"EmptyHostAfterUserinfo", "https://terminal.quorvane.io@/", std::nullopt, ""},
        OriginCase{"UnclosedIPv6", "http://[::1/", std::nullopt, ""},
        OriginCase{"IPv4TooManyParts", "http://1.2.3.4.5/", std::nullopt, ""},
        OriginCase{"IPv4PartOutOfRange", "http://256.0.0.1/", std::nullopt, ""},
        OriginCase{"IPv4NumberTooLarge", "http://4294967296/", std::nullopt, ""},
        OriginCase{"EncodedNul", "https://terminal.quorvane.io%00.evil.test/", std::nullopt, ""},
        OriginCase{"EncodedSlash", "https://evil.test%2fterminal.quorvane.io/", std::nullopt, ""},
        OriginCase{"InvalidPercentEncodedUtf8", "https://%ff.test/", std::nullopt, ""},
        OriginCase{"RelativeWithoutBase", "//terminal.quorvane.io/", std::nullopt, ""}),
    [](const testing::TestParamInfo<OriginCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Same-origin comparisons.

struct SameOriginCase {
    const char* name;
    const char* a;
    const char* b;
    bool same;
};

// The case's name in test names and failure messages.
void PrintTo(const SameOriginCase& c, std::ostream* os) {
    *os << c.name;
}

class SameOrigin : public testing::TestWithParam<SameOriginCase> {};

TEST_P(SameOrigin, ComparesBothWays) {
    const SameOriginCase& c = GetParam();
    auto a = url::parse(c.a);
    auto b = url::parse(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->origin().is_same_origin(b->origin()), c.same);
    EXPECT_EQ(b->origin().is_same_origin(a->origin()), c.same);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SameOrigin,
    testing::Values(SameOriginCase{"PathQueryFragmentIgnored", "https://terminal.quorvane.io/",
                                   "https://TERMINAL.quorvane.io:443/app?x=1#y", true},
                    SameOriginCase{"CredentialsIgnored", "https://terminal.quorvane.io/",
                                   "https://user:pass@terminal.quorvane.io/", true},
                    SameOriginCase{"OtherScheme", "https://terminal.quorvane.io/",
                                   "http://terminal.quorvane.io/", false},
                    SameOriginCase{"OtherPort", "https://terminal.quorvane.io/",
                                   "https://terminal.quorvane.io:8443/", false},
                    SameOriginCase{"SuffixedHost", "https://terminal.quorvane.io/",
                                   "https://terminal.quorvane.io.evil.test/", false},
                    SameOriginCase{"SubdomainOfHost", "https://terminal.quorvane.io/",
                                   "https://x.terminal.quorvane.io/", false},
                    SameOriginCase{"UserinfoTrick", "https://terminal.quorvane.io/",
                                   "https://terminal.quorvane.io@evil.test/", false},
                    SameOriginCase{"IPv4Notations", "http://127.0.0.1/", "http://0x7f.0.0.1/",
                                   true},
                    SameOriginCase{"IPv6Notations", "http://[::1]/", "http://[0:0::0:1]/", true},
                    SameOriginCase{"BlobOfSameOrigin", "https://terminal.quorvane.io/",
                                   "blob:https://terminal.quorvane.io/id", true},
                    SameOriginCase{"DataIsNeverSame", "data:,x", "data:,x", false},
                    SameOriginCase{"FileIsNeverSame", "file:///a", "file:///a", false}),
    [](const testing::TestParamInfo<SameOriginCase>& info) { return info.param.name; });

TEST(OriginRecord, OpaqueOriginIsNotSameAsItselfAndSerializesAsNull) {
    url::Origin opaque = url::Origin::opaque();
    EXPECT_FALSE(opaque.is_same_origin(opaque));
    EXPECT_EQ(opaque.serialize(), "null");
}

TEST(OriginRecord, DomainThatReadsLikeAnAddressIsNotTheAddress) {
    // A tuple built by hand with a domain "127.0.0.1" differs from the IPv4 address.
    auto by_hand = url::Origin::tuple("http", url::Domain{"127.0.0.1"}, std::nullopt);
    auto parsed = url::parse("http://127.0.0.1/")->origin();
    EXPECT_EQ(by_hand.serialize(), parsed.serialize());
    EXPECT_FALSE(by_hand.is_same_origin(parsed));
}

// ---------------------------------------------------------------------------------------
// Percent-decoding, with invalid UTF-8 replaced as the Encoding Standard's decoder does.

struct DecodeCase {
    const char* name;
    const char* input;
    std::string lossy;  // percent_decode_utf8_lossy
};

// The case's name in test names and failure messages.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class PercentDecodeUtf8Lossy : public testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodeUtf8Lossy, Decodes) {
    EXPECT_EQ(url::percent_decode_utf8_lossy(GetParam().input), GetParam().lossy);
}

const std::string k_fffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, PercentDecodeUtf8Lossy,
    testing::Values(DecodeCase{"Ascii", "/app/index.html", "/app/index.html"},
                    DecodeCase{"UpperAndLowerHex", "%2fa%2F%41", "/a/A"},
                    DecodeCase{"PlusStays", "a+b%20c", "a+b c"},
                    DecodeCase{"LonePercent", "100%", "100%"}, DecodeCase{"OneDigit", "%4", "%4"},
                    DecodeCase{"NotHex", "%zz%4g", "%zz%4g"},
                    DecodeCase{"PercentBeforeEscape", "%%41", "%A"},
                    DecodeCase{"EncodedNul", "a%00b", std::string("a\0b", 3)},
                    DecodeCase{"TwoByteSequence", "%C3%A9", "\xC3\xA9"},
                    DecodeCase{"FourByteSequence", "%F0%9F%98%80", "\xF0\x9F\x98\x80"},
                    DecodeCase{"RawUtf8Kept", "\xC3\xA9", "\xC3\xA9"},
                    DecodeCase{"TruncatedAtEnd", "%E2%82", k_fffd},
                    DecodeCase{"TruncatedBeforeAscii", "%C3(", k_fffd + "("},
                    DecodeCase{"MaximalSubpartOfFour", "%F0%9F%98x", k_fffd + "x"},
                    DecodeCase{"LoneContinuation", "%80%BF", k_fffd + k_fffd},
                    DecodeCase{"InvalidLeadByte", "%FF%FEa", k_fffd + k_fffd + "a"},
                    DecodeCase{"Overlong", "%C0%AF", k_fffd + k_fffd},
                    DecodeCase{"OverlongThreeByte", "%E0%80%AF", k_fffd + k_fffd + k_fffd},
                    DecodeCase{"Surrogate", "%ED%A0%80", k_fffd + k_fffd + k_fffd},
                    DecodeCase{"AboveU10FFFF", "%F4%90%80%80", k_fffd + k_fffd + k_fffd + k_fffd},
                    DecodeCase{"ValidAfterInvalid", "%E2%28%A1", k_fffd + "(" + k_fffd}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(PercentDecode, KeepsInvalidUtf8Bytes) {
    EXPECT_EQ(url::percent_decode("%C3%28%ff"), "\xC3(\xFF");
}

// ---------------------------------------------------------------------------------------
// Domain to ASCII on the paths libidn2 alone does not take.

struct DomainCase {
    const char* name;
    const char* domain;
    bool be_strict;
    std::optional<std::string> ascii;
};

// The case's name in test names and failure messages.
void PrintTo(const DomainCase& c, std::ostream* os) {
    *os << c.name;
}

class DomainToAscii : public testing::TestWithParam<DomainCase> {};

// Wine's IdnToAscii, which the Windows build uses, maps as IDNA2003 did (U+00DF and U+1E9E to
// "ss") and checks no bidi rule; url/KNOWN_DIFFERENCES.md lists these.
bool differs_on_windows(std::string_view name) {
#ifdef _WIN32
    return name == "ValidALabelBesideUnicode" || name == "SharpSCapitalMapsToSharpS" ||
           name == "BidiRuleBroken";
#else
    (void)name;
    return false;
#endif
}

TEST_P(DomainToAscii, Converts) {
    const DomainCase& c = GetParam();
    if (differs_on_windows(c.name)) GTEST_SKIP() << "a known difference of the system's IDNA";
    EXPECT_EQ(url::domain_to_ascii(c.domain, c.be_strict), c.ascii);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DomainToAscii,
    testing::Values(
        DomainCase{"AsciiIsLowercased", "TERMINAL.Quorvane.IO", false, "terminal.quorvane.io"},
        DomainCase{"AsciiKeepsInvalidPunycode", "xn--a.example", false, "xn--a.example"},
        DomainCase{"Empty", "", false, std::nullopt},
        DomainCase{"OnlyIgnoredCodePoints", "\xC2\xAD", false, std::nullopt},
        DomainCase{"HyphensAroundNonAscii", "a\xC3\xA9--", false, "xn--a---bma"},
        DomainCase{"LeadingHyphenNonAscii", "-\xC3\xA9", false, "xn----bga"},
        DomainCase{"HyphensThirdAndFourth", "ab--\xC3\xA9.com", false, "xn--ab---epa.com"},
        DomainCase{"LabelLongerThanDns",
                   "x01234567890123456789012345678901234567890123456789012345678901\xC3\xA9", false,
                   "xn--x01234567890123456789012345678901234567890123456789012345678901-2sf"},
        DomainCase{"InvalidALabelBesideUnicode", "xn--a.\xC3\x9F", false, std::nullopt},
        DomainCase{"ValidALabelBesideUnicode", "XN--ZCA.\xC3\x9F", false, "xn--zca.xn--zca"},
        DomainCase{"SharpSCapitalMapsToSharpS", "\xE1\xBA\x9E.de", false, "xn--zca.de"},
        DomainCase{"GeorgianCapitalMapsToSmall", "\xE1\x82\xA0.ge", false, "xn--rkj.ge"},
        DomainCase{"BidiRuleBroken",
                   "\xD9\x8A"
                   "a",
                   false, std::nullopt},
        DomainCase{"StrictRefusesUnderscore", "a_b.example", true, std::nullopt},
        DomainCase{"NotStrictKeepsUnderscore", "a_b.example", false, "a_b.example"},
        DomainCase{"StrictRefusesLongLabel",
                   "x01234567890123456789012345678901234567890123456789012345678901x.com", true,
                   std::nullopt},
        DomainCase{"StrictAcceptsIdn",
                   "B\xC3\xBC"
                   "cher.de",
                   true, "xn--bcher-kva.de"}),
    [](const testing::TestParamInfo<DomainCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Punycode (RFC 3492 section 7.1 samples, and the failures a decoder must catch).

struct PunycodeCase {
    const char* name;
    const char* unicode;
    const char* encoded;
};

// The case's name in test names and failure messages.
void PrintTo(const PunycodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Punycode : public testing::TestWithParam<PunycodeCase> {};

TEST_P(Punycode, EncodesAndDecodes) {
    EXPECT_EQ(url::punycode_encode(GetParam().unicode), GetParam().encoded);
    EXPECT_EQ(url::punycode_decode(GetParam().encoded), GetParam().unicode);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, Punycode,
    testing::Values(
        PunycodeCase{"Arabic",
                     "\xD9\x84\xD9\x8A\xD9\x87\xD9\x85\xD8\xA7\xD8\xA8\xD8\xAA\xD9\x83\xD9\x84\xD9"
                     "\x85\xD9\x88\xD8\xB4\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\x9F",
                     "egbpdaj6bu4bxfgehfvwxn"},
        PunycodeCase{"JapaneseWithAscii",
                     "3\xE5\xB9\xB4"
                     "B\xE7\xB5\x84\xE9\x87\x91\xE5\x85\xAB"
                     "\xE5\x85\x88\xE7\x94\x9F",
                     "3B-ww4c5e180e575a65lsy2b"},
        PunycodeCase{"AsciiOnly", "abc", "abc-"},
        PunycodeCase{"Emoji", "\xF0\x9F\x98\x80", "e28h"}),
    [](const testing::TestParamInfo<PunycodeCase>& info) { return info.param.name; });

TEST(PunycodeDecode, RefusesInvalidInput) {
    EXPECT_EQ(url::punycode_decode("ls8h="), std::nullopt);        // not a base-36 digit
    EXPECT_EQ(url::punycode_decode("a\xC3\xA9-b"), std::nullopt);  // non-ASCII basic part
    EXPECT_EQ(url::punycode_decode("99999999999"), std::nullopt);  // overflow
    EXPECT_EQ(url::punycode_decode("b"), std::nullopt);  // ends inside a variable-length integer
}

// ---------------------------------------------------------------------------------------
// Relative resolution against the front-end location, as the shell resolves page addresses.

struct ResolveCase {
    const char* name;
    const char* input;
    const char* href;
};

// The case's name in test names and failure messages.
void PrintTo(const ResolveCase& c, std::ostream* os) {
    *os << c.name;
}

class ResolveAgainstFrontEnd : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveAgainstFrontEnd, Resolves) {
    auto base = url::parse("https://terminal.quorvane.io/");
    ASSERT_TRUE(base);
    auto resolved = url::parse(GetParam().input, &*base);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->href(), GetParam().href);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveAgainstFrontEnd,
    testing::Values(
        ResolveCase{"Empty", "", "https://terminal.quorvane.io/"},
        ResolveCase{"RelativePath", "app/page.html", "https://terminal.quorvane.io/app/page.html"},
        ResolveCase{"DotSegmentsCannotLeaveRoot", "../../../etc/passwd",
                    "https://terminal.quorvane.io/etc/passwd"},
        ResolveCase{"EncodedDotSegments", "a/%2e%2E/b", "https://terminal.quorvane.io/b"},
        ResolveCase{"SchemeRelativeChangesHost", "//evil.test/x", "https://evil.test/x"},
        ResolveCase{"BackslashSchemeRelative", "\\\\evil.test\\x", "https://evil.test/x"},
        ResolveCase{"SameSchemeWithoutSlashesIsRelative", "https:app",
                    "https://terminal.quorvane.io/app"},
        ResolveCase{"OtherSchemeIsAbsolute", "oriel://localhost/x", "oriel://localhost/x"}),
    [](const testing::TestParamInfo<ResolveCase>& info) { return info.param.name; });

}  // namespace
