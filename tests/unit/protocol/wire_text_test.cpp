/*
 * Table checks for the wire-text helpers: strict unsigned decimal parsing, the visible-ASCII test,
 * lossy UTF-8 decoding, whole-key comparison and escaping for log lines. Each test walks a
 * constexpr array of rows and wraps the check in SCOPED_TRACE, so a failing row is reported with
 * its own input.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

#include "protocol/wire_text.h"

namespace pelorin::bridge {
namespace {

TEST(ParseU32Decimal, AcceptsOnlyPlainUnsignedDecimalNumbers) {
    struct Row {
        std::string_view text;
        std::optional<std::uint32_t> expected;
    };
    // The rows fix the edges. A single leading plus and leading zeros are accepted, and 4294967295
    // is the largest value, so one more fails. A second sign, a minus, surrounding space, a hex
    // prefix or a trailing letter rejects the whole text rather than parsing a prefix of it.
    constexpr std::array rows{
        Row{"12", 12},
        Row{"+12", 12},
        Row{"0", 0},
        Row{"007", 7},
        Row{"4294967295", 4294967295u},
        Row{"4294967296", std::nullopt},
        Row{"99999999999999999999999", std::nullopt},
        Row{"12a", std::nullopt},
        Row{"", std::nullopt},
        Row{"+", std::nullopt},
        Row{"++1", std::nullopt},
        Row{"-1", std::nullopt},
        Row{" 1", std::nullopt},
        Row{"1 ", std::nullopt},
        Row{"0x10", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_u32_decimal(row.text), row.expected);
    }
}

TEST(IsVisibleAscii, AllowsPrintableAsciiAndTabOnly) {
    struct Row {
        std::string_view text;
        bool visible;
    };
    // The empty text counts as visible. The NUL row needs an explicit length of 3, because the
    // literal would otherwise end at the NUL. Bytes of a multibyte UTF-8 sequence are not visible
    // ASCII.
    constexpr std::array rows{
        Row{"abc 123 ~!", true}, Row{"a\tb", true},         Row{"", true},
        Row{"a\nb", false},      Row{"a\rb", false},        Row{std::string_view("a\0b", 3), false},
        Row{"\x7f", false},      Row{"caf\xc3\xa9", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(is_visible_ascii(row.text), row.visible);
    }
}

TEST(DecodeUtf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
    struct Row {
        std::string_view bytes;
        std::string_view text;
    };
    // Well-formed input, four-byte sequences included, comes back byte for byte. Each bad run
    // gives exactly one replacement sequence, so the output length depends on how the input splits
    // into runs.
    constexpr std::array rows{
        Row{"plugin:app|name", "plugin:app|name"},
        Row{"caf\xc3\xa9", "caf\xc3\xa9"},
        Row{"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        Row{"a\xffz", "a\xef\xbf\xbdz"},
        Row{"a\x80z", "a\xef\xbf\xbdz"},
        // A truncated three-byte sequence is one subpart, one replacement.
        Row{"a\xe2\x82z", "a\xef\xbf\xbdz"},
        // Overlong and surrogate forms stop after their lead byte.
        Row{"\xe0\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        Row{"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        Row{"\xf5\x80", "\xef\xbf\xbd\xef\xbf\xbd"},
        Row{"\xc2", "\xef\xbf\xbd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(decode_utf8_lossy(row.bytes), row.text);
    }
}

TEST(KeysEqual, MatchesOnlyTheWholeKey) {
    // The key is twenty bytes. A received value that is one byte short, one byte long, off in the
    // last byte or rotated by one must fail.
    constexpr std::string_view key = "ABCDEFGHIJ0123456789";
    struct Row {
        std::string_view received;
        bool equal;
    };
    constexpr std::array rows{
        Row{"ABCDEFGHIJ0123456789", true},   Row{"ABCDEFGHIJ012345678", false},
        Row{"ABCDEFGHIJ01234567890", false}, Row{"ABCDEFGHIJ0123456788", false},
        Row{"bCDEFGHIJ0123456789A", false},  Row{"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.received);
        EXPECT_EQ(keys_equal(key, row.received), row.equal);
    }
    EXPECT_FALSE(keys_equal("", "")) << "an empty run key must never match";
}

TEST(PrintableForLog, EscapesEverythingThatCouldBreakALine) {
    // Escapes are \xHH with upper-case hex. The backslash itself is escaped, and bytes from 0x80
    // up are escaped one at a time, so every escape in the output stands for exactly one input
    // byte.
    EXPECT_EQ(printable_for_log("abc-123"), "abc-123");
    EXPECT_EQ(printable_for_log("a\nb\rc"), "a\\x0Ab\\x0Dc");
    EXPECT_EQ(printable_for_log("\\x0A"), "\\x5Cx0A") << "a literal escape must not pass as one";
    EXPECT_EQ(printable_for_log("\xc3\xa9"), "\\xC3\\xA9");
    EXPECT_EQ(printable_for_log("\x1b[31m"), "\\x1B[31m");
}

}  // namespace
}  // namespace pelorin::bridge
