// The ECMAScript-on-PCRE2 unit on its own: what its captures report, and the
// expressions with more groups than the per-thread match block holds.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/pattern/ecmascript_regexp.h"

namespace pelorin::url::pattern {
namespace {

using Captures = std::vector<std::optional<std::string_view>>;

TEST(EcmaScriptRegExp, CapturesTellUnsetFromEmpty) {
    struct Row {
        std::string_view source;
        bool ignore_case;
        std::string_view input;
        bool matches;
        std::size_t groups;
        Captures captures;
    };
    const std::array rows{
        Row{"^(a)?(b)$", false, "b", true, 2, {std::nullopt, "b"}},
        Row{"^(a*)(b)$", false, "b", true, 2, {"", "b"}},
        Row{"^(?:x(\\d+))?$", false, "", true, 1, {std::nullopt}},
        Row{"^(abc)$", true, "ABC", true, 1, {"ABC"}},
        Row{"^(abc)$", false, "ABC", false, 1, {}},
        Row{"^([[a-z]--[aeiou]]+)$", false, "xyz", true, 1, {"xyz"}},
        Row{"^(\\u00e9)$", false, "\xc3\xa9", true, 1, {"\xc3\xa9"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.source) + " ~ " + std::string(row.input));
        auto regexp = EcmaScriptRegExp::compile(row.source, row.ignore_case);
        ASSERT_TRUE(regexp) << regexp.error().message;
        Captures captures;
        ASSERT_EQ(regexp->match(row.input, row.groups, &captures), row.matches);
        EXPECT_EQ(regexp->match(row.input, row.groups, nullptr), row.matches);
        if (row.matches) {
            EXPECT_EQ(captures, row.captures);
        }
    }
}

TEST(EcmaScriptRegExp, MoreGroupsThanTheSharedMatchBlock) {
    std::string source = "^";
    std::string input;
    for (int i = 0; i < 40; ++i) {
        source += "(" + std::string(1, static_cast<char>('a' + i % 26)) + ")";
        input += static_cast<char>('a' + i % 26);
    }
    source += "$";
    auto regexp = EcmaScriptRegExp::compile(source, false);
    ASSERT_TRUE(regexp) << regexp.error().message;
    Captures captures;
    ASSERT_TRUE(regexp->match(input, 40, &captures));
    ASSERT_EQ(captures.size(), 40u);
    EXPECT_EQ(captures[39], std::optional<std::string_view>("n"));
    EXPECT_FALSE(regexp->match(input.substr(1), 40, &captures));
}

TEST(EcmaScriptRegExp, SyntaxOutsideEcmaScriptFails) {
    struct Row {
        std::string_view source;
        bool accepted;
    };
    constexpr std::array rows{
        Row{"\\d+", true},   Row{"(?<id>a)", true}, Row{"(?i:a)", true}, Row{"(?=a)", true},
        Row{"[\\b-]", true}, Row{"a++", false},     Row{"(?>a)", false}, Row{"(?P<n>a)", false},
        Row{"\\e", false},   Row{"\\01", false},    Row{"[\\1]", false}, Row{"\\c1", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        EXPECT_EQ(is_ecmascript_pattern(row.source), row.accepted);
    }
    auto malformed = EcmaScriptRegExp::compile("^[a--$", false);
    ASSERT_FALSE(malformed);
    EXPECT_EQ(malformed.error().message, "invalid URL pattern: invalid regular expression");
    EXPECT_FALSE(EcmaScriptRegExp::compile("^(a$", false));
}

}  // namespace
}  // namespace pelorin::url::pattern
