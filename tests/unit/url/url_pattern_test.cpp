// Where PCRE2 and ECMAScript regular expressions part ways, the pattern must still
// behave as the standard's ECMAScript "v"-flag expressions do.
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "url/url_pattern.h"

namespace pelorin::url {
namespace {

TEST(UrlPatternRegexp, ClassSetOperationsOfTheVFlag) {
    struct Row {
        std::string_view pathname;
        std::string_view input;
        bool matches;
    };
    constexpr std::array rows{
        Row{"/([[a-z]--[aeiou]])", "/b", true},  Row{"/([[a-z]--[aeiou]])", "/e", false},
        Row{"/([[a-z]--[aeiou]])", "/B", false}, Row{"/([\\d&&[0-4]])", "/3", true},
        Row{"/([\\d&&[0-4]])", "/7", false},     Row{"/([^[a-z]&&[a-c]])", "/b", false},
        Row{"/([^[a-z]&&[a-c]])", "/d", true},   Row{"/([[a-c][x-z]])", "/y", true},
        Row{"/([[a-c][x-z]])", "/m", false},     Row{"/([a-c--b])", "/b", false},
        Row{"/([a-c--b])", "/c", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.pathname) + " ~ " + std::string(row.input));
        UrlPatternInit init;
        init.pathname = std::string(row.pathname);
        auto pattern = UrlPattern::from_init(init);
        ASSERT_TRUE(pattern) << pattern.error().message;
        UrlPatternInit input;
        input.pathname = std::string(row.input);
        EXPECT_EQ(pattern->test(input), row.matches);
    }
}

TEST(UrlPatternRegexp, PcreOnlySyntaxIsRejected) {
    for (std::string_view regexp :
         {"/((?R))", "/(\\H)", "/(a++)", "/((?>a))", "/((?|a))", "/([[a]--)"}) {
        SCOPED_TRACE(regexp);
        UrlPatternInit init;
        init.pathname = std::string(regexp);
        EXPECT_FALSE(UrlPattern::from_init(init));
    }
}

// ECMAScript never lets an iteration of "(x)?" match the empty string, so the group
// is undefined rather than "".
TEST(UrlPatternRegexp, EmptyOptionalGroupIsUndefined) {
    UrlPatternInit init;
    init.pathname = "*{}**?";
    auto pattern = UrlPattern::from_init(init);
    ASSERT_TRUE(pattern);
    UrlPatternInit input;
    input.pathname = "foobar";
    auto result = pattern->exec(input);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pathname.groups.at("0"), "foobar");
    EXPECT_EQ(result->pathname.groups.at("1"), std::nullopt);
}

// A relative pathname is canonicalised behind "/-"; a ".." may remove that again.
TEST(UrlPatternCanonicalisation, RelativePathnameThatClimbsOut) {
    for (std::string_view pathname : {"a/..", ".-til/..", "x/../.."}) {
        SCOPED_TRACE(pathname);
        UrlPatternInit init;
        init.pathname = std::string(pathname);
        auto pattern = UrlPattern::from_init(init);
        ASSERT_TRUE(pattern) << pattern.error().message;
        EXPECT_EQ(pattern->pathname(), "");
    }
}

TEST(UrlPatternRegexp, NamedGroupsAndIgnoreCase) {
    auto pattern = UrlPattern::parse("https://example.com/books/:id(\\d+)", std::nullopt, true);
    ASSERT_TRUE(pattern) << pattern.error().message;
    auto result = pattern->exec(std::string_view("https://EXAMPLE.com/BOOKS/42?x"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pathname.groups.at("id"), "42");
    EXPECT_FALSE(pattern->test(std::string_view("https://example.com/books/x")));
    EXPECT_FALSE(pattern->test(std::string_view("not a url")));
}

}  // namespace
}  // namespace pelorin::url
