/*
 * Tests `decode_utf8_lossy`, which keeps valid UTF-8 byte for byte and puts U+FFFD in place of
 * invalid bytes. Rows name each case and are checked in a shared helper that traces the row's
 * name. Valid rows probe the edges of each sequence length. Invalid rows show that a bad lead
 * yields one replacement and that each following continuation byte yields its own. A sequence cut
 * short by its end, or by a byte that cannot continue it, gives a single replacement.
 */
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "base/utf8.h"

namespace pelorin {
namespace {

using namespace std::string_view_literals;

// The UTF-8 encoding of U+FFFD, the replacement character.
constexpr std::string_view fffd = "\xEF\xBF\xBD";

struct Row {
    const char* name;
    std::string_view bytes;
    std::string_view text;
};

void check(const Row& row) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_utf8_lossy(row.bytes), row.text);
}

TEST(DecodeUtf8LossyTest, ValidTextIsKeptByteForByte) {
    constexpr std::array rows{
        Row{"empty", "", ""},
        Row{"ASCII", "pelorin://open?x=1", "pelorin://open?x=1"},
        Row{"NUL is a character", "a\0b"sv, "a\0b"sv},
        Row{"two bytes", "caf\xC3\xA9", "caf\xC3\xA9"},
        Row{"three bytes, lowest after the overlongs", "\xE0\xA0\x80", "\xE0\xA0\x80"},
        Row{"three bytes, last before the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        Row{"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        Row{"the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

// Once a lead is rejected, each continuation byte after it is replaced on its own. E0 80 80 gives
// three, because E0 cannot be followed by 80.
TEST(DecodeUtf8LossyTest, EachInvalidByteIsOneReplacement) {
    const std::string one = std::string(fffd);
    const std::string two = one + one;
    const std::string three = two + one;
    const std::string four = two + two;
    const std::array rows{
        Row{"stray continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
        Row{"byte never in UTF-8", "a\xFFz", "a\xEF\xBF\xBDz"},
        Row{"C0/C1 lead (overlong two-byte form)", "\xC0\xAF", two},
        Row{"overlong three-byte form stops after its lead", "\xE0\x80\x80", three},
        Row{"surrogate stops after its lead", "\xED\xA0\x80", three},
        Row{"above U+10FFFF stops after its lead", "\xF4\x90\x80\x80", four},
        Row{"lead F5", "\xF5\x80", two},
        Row{"two continuation bytes", "\x80\xBF", two},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

// The cut prefix becomes one replacement, and decoding resumes at the byte that ended it. In
// "\xE2\xE2\x82\xAC" that byte is a new lead that completes normally.
TEST(DecodeUtf8LossyTest, ATruncatedSequenceIsOneReplacement) {
    const std::array rows{
        Row{"two-byte cut at the end", "\xC2", fffd},
        Row{"three-byte cut in the middle", "a\xE2\x82z", "a\xEF\xBF\xBDz"},
        Row{"four-byte cut after three", "\xF0\x9F\x98", fffd},
        Row{"four-byte cut, then ASCII", "\xF0\x9F\x98!", "\xEF\xBF\xBD!"},
        Row{"cut sequence, then a valid one", "\xE2\x82\xC3\xA9", "\xEF\xBF\xBD\xC3\xA9"},
        Row{"cut sequence, then another lead", "\xE2\xE2\x82\xAC", "\xEF\xBF\xBD\xE2\x82\xAC"},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

}  // namespace
}  // namespace pelorin
