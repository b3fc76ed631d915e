/*
 * Checks the Z85 text coding, which turns each four bytes into five printable characters, and the
 * invoke keys written in it. Known vectors and round trips cover encode and decode, malformed
 * input covers their refusals, and the key test uses decode to measure what a key holds.
 */
#include "app/z85.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app/invoke_key.hpp"

namespace {

using app::z85::decode;
using app::z85::encode;

TEST(Z85, EncodesTheRfcTestVector) {
    // https://rfc.zeromq.org/spec/32/: the eight bytes below are "HelloWorld".
    const std::uint8_t bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    auto text = encode(bytes);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "HelloWorld");
    auto back = decode("HelloWorld");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes)));
}

TEST(Z85, RoundTripsEveryByteValueAndTheExtremes) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // Every length here is a multiple of four, as encode requires. 256 bytes give 320 characters,
    // 16 give 20, and no bytes give an empty text that decodes back to no bytes.
    for (const auto& data : {all, std::vector<std::uint8_t>(16, 0x00),
                             std::vector<std::uint8_t>(16, 0xFF), std::vector<std::uint8_t>{}}) {
        auto text = encode(data);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->size(), data.size() / 4 * 5);
        auto back = decode(*text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, data);
    }
    // Four 0xFF bytes are the largest 32-bit value, so this is the highest group that decode may
    // accept.
    EXPECT_EQ(*encode(std::vector<std::uint8_t>(4, 0xFF)), "%nSc0");
}

TEST(Z85, RefusesMalformedInput) {
    const std::uint8_t three[] = {1, 2, 3};
    // Input is not padded, so a length that is not a multiple of four is an error.
    EXPECT_FALSE(encode(three).has_value());
    EXPECT_FALSE(decode("Hell").has_value());    // not a multiple of five
    EXPECT_FALSE(decode("Hell\"").has_value());  // '"' is not in the alphabet
    // One more in the last digit than "%nSc0", the group for 2^32 - 1, so the value no longer fits
    // in four bytes.
    EXPECT_FALSE(decode("%nSc1").has_value());   // above 2^32 - 1
}

TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachTime) {
    std::set<std::string> keys;
    for (int i = 0; i < 32; ++i) {
        auto key = app::make_invoke_key();
        ASSERT_TRUE(key.has_value());
        ASSERT_EQ(key->size(), 20u);
        for (char c : *key) EXPECT_NE(app::z85::k_alphabet.find(c), std::string_view::npos) << c;
        // Twenty characters are four groups of five, and so 4 * 4 = 16 bytes.
        EXPECT_EQ(decode(*key)->size(), 16u);
        keys.insert(*key);
    }
    // The set drops duplicates, so a repeated key would leave fewer than 32.
    EXPECT_EQ(keys.size(), 32u);
}

}  // namespace
