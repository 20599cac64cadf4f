/*
 * Checks the Z85 encoder against fixed byte groups. Also checks that generate_invoke_key yields
 * twenty-character keys, drawn only from the Z85 alphabet and distinct across calls.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "launch/invoke_key.h"

namespace pelorin {
namespace {

// These are the 85 characters Z85 uses, so find_first_not_of against this string finds any
// character outside the encoding.
constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

TEST(Z85, EncodesTheReferenceVector) {
    // The worked example that comes with the Z85 encoding (ZeroMQ RFC 32): 8 bytes to
    // "HelloWorld".
    const std::array<std::uint8_t, 8> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(z85_encode(bytes), "HelloWorld");
    const std::array<std::uint8_t, 4> zeros{0, 0, 0, 0};
    EXPECT_EQ(z85_encode(zeros), "00000");
    const std::array<std::uint8_t, 4> ones{0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(z85_encode(ones), "%nSc0");
}

TEST(InvokeKey, TwentyZ85CharactersAndFreshEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        auto key = generate_invoke_key();
        ASSERT_TRUE(key) << key.error().message;
        // Twenty characters is what Z85 gives for sixteen bytes, five characters per four.
        EXPECT_EQ(key->size(), 20u);
        EXPECT_EQ(key->find_first_not_of(kZ85Alphabet), std::string::npos) << *key;
        seen.insert(*key);
    }
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace pelorin
