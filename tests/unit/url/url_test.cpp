// The product's own rules on top of the URL library: link serialisation, same-origin
// decisions for the web application, query pairs of downloads, the Origin header, the
// origin patterns of the grant table and the window-label globs.
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "url/label_pattern.h"
#include "url/origin_pattern.h"
#include "url/url.h"

namespace pelorin {
namespace {

using url::Url;

Url parse_or_die(std::string_view text) {
    auto parsed = Url::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? *parsed : *Url::parse("invalid:");
}

TEST(Url, LinkSchemeIsLowerCasedInTheSerialisation) {
    auto link = parse_or_die("PELORIN://x");
    EXPECT_EQ(link.href(), "pelorin://x");
    EXPECT_EQ(link.scheme(), "pelorin");
    EXPECT_EQ(link.hostname(), "x");
    EXPECT_FALSE(link.is_special());
    EXPECT_EQ(parse_or_die("pelorin://open/chat?id=7").href(), "pelorin://open/chat?id=7");
    EXPECT_EQ(parse_or_die("mailto:someone").href(), "mailto:someone");
    EXPECT_TRUE(parse_or_die("mailto:someone").has_opaque_path());
}

TEST(Url, ComponentsOfAFullAddress) {
    auto address = parse_or_die("HTTPS://User:Pa%20ss@App.Pelorin.NL:8443/a/./b/../c?q=1#frag");
    EXPECT_EQ(address.href(), "https://User:Pa%20ss@app.pelorin.nl:8443/a/c?q=1#frag");
    EXPECT_EQ(address.protocol(), "https:");
    EXPECT_EQ(address.username(), "User");
    EXPECT_EQ(address.password(), "Pa%20ss");
    EXPECT_EQ(address.host(), "app.pelorin.nl:8443");
    EXPECT_EQ(address.hostname(), "app.pelorin.nl");
    EXPECT_EQ(address.port(), "8443");
    EXPECT_EQ(address.port_number(), 8443);
    EXPECT_EQ(address.pathname(), "/a/c");
    EXPECT_EQ(address.search(), "?q=1");
    EXPECT_EQ(address.query(), "q=1");
    EXPECT_EQ(address.hash(), "#frag");
    EXPECT_EQ(address.fragment(), "frag");
    EXPECT_TRUE(address.host_is_domain());
    EXPECT_TRUE(address.has_credentials());
}

TEST(Url, EmptyQueryAndFragmentAreKeptApartFromAbsentOnes) {
    auto empty = parse_or_die("https://a/?#");
    EXPECT_EQ(empty.search(), "");
    EXPECT_EQ(empty.query(), "");
    EXPECT_EQ(empty.fragment(), "");
    auto absent = parse_or_die("https://a/");
    EXPECT_EQ(absent.query(), std::nullopt);
    EXPECT_EQ(absent.fragment(), std::nullopt);
}

TEST(Url, DefaultPortIsDroppedAndStillKnown) {
    auto address = parse_or_die("https://app.pelorin.nl:443/");
    EXPECT_EQ(address.href(), "https://app.pelorin.nl/");
    EXPECT_EQ(address.port_number(), std::nullopt);
    EXPECT_EQ(address.port_or_default(), 443);
    EXPECT_EQ(parse_or_die("pelorin://x").port_or_default(), 0);
}

TEST(Url, RelativeReferencesResolveAgainstABase) {
    auto base = parse_or_die("https://app.pelorin.nl/a/b?x#y");
    struct Row {
        std::string_view input;
        std::string_view href;
    };
    constexpr std::array rows{
        Row{"c", "https://app.pelorin.nl/a/c"},
        Row{"../c", "https://app.pelorin.nl/c"},
        Row{"/desktop-login", "https://app.pelorin.nl/desktop-login"},
        Row{"?z", "https://app.pelorin.nl/a/b?z"},
        Row{"#z", "https://app.pelorin.nl/a/b?x#z"},
        Row{"//other.nl/p", "https://other.nl/p"},
        Row{"", "https://app.pelorin.nl/a/b?x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        auto resolved = Url::parse(row.input, &base);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->href(), row.href);
    }
}

TEST(Url, InputsThatAreNoAbsoluteUrlFail) {
    constexpr std::array<std::string_view, 8> inputs{
        "",         "null",         "/relative",   "app.pelorin.nl",
        "https://", "https://a b/", "http://[::1", "https://x:99999/"};
    for (auto input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(Url::can_parse(input));
    }
}

TEST(Url, ParseUrlGivesAReason) {
    auto app = url::parse_url("https://app.pelorin.nl");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->href(), "https://app.pelorin.nl/");
    EXPECT_EQ(url::parse_url("app.pelorin.nl").error().message, "relative URL without a base");
    EXPECT_EQ(url::parse_url("https://a:99999/").error().message, "invalid URL");
}

// The Origin header of a page request must be an absolute URL; WebKit sends the
// page's origin serialisation.
TEST(Url, OriginHeaderValues) {
    EXPECT_TRUE(Url::can_parse("https://app.pelorin.nl"));
    EXPECT_TRUE(Url::can_parse("shell://localhost"));
    EXPECT_FALSE(Url::can_parse("null"));
}

TEST(Origin, TheWebApplicationOriginAndItsNeighbours) {
    const auto app = parse_or_die("https://app.pelorin.nl").origin();
    EXPECT_EQ(app.serialize(), "https://app.pelorin.nl");
    struct Row {
        std::string_view address;
        bool same;
    };
    constexpr std::array rows{
        Row{"https://app.pelorin.nl/some/page?q#f", true},
        Row{"https://app.pelorin.nl:443/", true},
        Row{"https://APP.pelorin.nl/", true},
        Row{"https://user:pw@app.pelorin.nl/", true},
        Row{"https://sub.app.pelorin.nl/", false},
        Row{"https://app.pelorin.nl:8443/", false},
        Row{"http://app.pelorin.nl/", false},
        Row{"wss://app.pelorin.nl/", false},
        Row{"https://pelorin.nl/", false},
        Row{"data:text/html,hi", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        const auto origin = parse_or_die(row.address).origin();
        EXPECT_EQ(origin.same_origin(app), row.same);
        EXPECT_EQ(app.same_origin(origin), row.same);
    }
}

TEST(Origin, OpaqueOrigins) {
    const auto data = parse_or_die("data:text/plain,x").origin();
    EXPECT_TRUE(data.is_opaque());
    EXPECT_EQ(data.serialize(), "null");
    EXPECT_TRUE(data.same_origin(data));
    const auto copy = data;
    EXPECT_FALSE(copy.same_origin(data));
    EXPECT_TRUE(parse_or_die("file:///tmp/x").origin().is_opaque());
    EXPECT_TRUE(parse_or_die("pelorin://x").origin().is_opaque());
    // A blob address takes the origin of the address inside it.
    EXPECT_EQ(parse_or_die("blob:https://app.pelorin.nl/uuid").origin().serialize(),
              "https://app.pelorin.nl");
}

// Download addresses: "save=1" among the query pairs asks for the file manager.
TEST(FormUrlencoded, QueryPairs) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    auto download = parse_or_die("https://app.pelorin.nl/file?x=1&save=1");
    EXPECT_EQ(url::decode_query_pairs(*download.query()), (Pairs{{"x", "1"}, {"save", "1"}}));
    EXPECT_EQ(url::parse_form_urlencoded("save=1"), (Pairs{{"save", "1"}}));
    EXPECT_EQ(url::parse_form_urlencoded("a=b&&save=1&"), (Pairs{{"a", "b"}, {"save", "1"}}));
    EXPECT_EQ(url::parse_form_urlencoded("%73ave=1"), (Pairs{{"save", "1"}}));
    EXPECT_EQ(url::parse_form_urlencoded("a+b=c+d%2B"), (Pairs{{"a b", "c d+"}}));
    EXPECT_EQ(url::parse_form_urlencoded("x=1=2&flag"), (Pairs{{"x", "1=2"}, {"flag", ""}}));
    EXPECT_EQ(url::parse_form_urlencoded("bad=%zz%"), (Pairs{{"bad", "%zz%"}}));
    EXPECT_EQ(url::parse_form_urlencoded("u=%FF"), (Pairs{{"u", "\xEF\xBF\xBD"}}));
    EXPECT_EQ(url::parse_form_urlencoded(""), Pairs{});
}

class WebAppOriginPattern : public ::testing::Test {
protected:
    void SetUp() override {
        auto parsed = parse_origin_pattern("https://app.pelorin.nl/*");
        ASSERT_TRUE(parsed) << parsed.error().message;
        pattern.emplace(std::move(*parsed));
    }
    bool accepts(std::string_view address) {
        return test_origin_pattern(*pattern, parse_or_die(address));
    }

    std::optional<OriginPattern> pattern;
};

TEST_F(WebAppOriginPattern, AcceptsEveryPageOfTheHostOverHttpsOnTheDefaultPort) {
    constexpr std::array<std::string_view, 7> pages{
        "https://app.pelorin.nl",
        "https://app.pelorin.nl/",
        "https://app.pelorin.nl:443/inbox",
        "https://app.pelorin.nl/a/b/c?x=1&y=2",
        "https://app.pelorin.nl/?q#fragment",
        "https://app.pelorin.nl/desktop-login#x",
        "https://APP.PELORIN.NL/Page",
    };
    for (auto page : pages) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(accepts(page));
    }
}

TEST_F(WebAppOriginPattern, RefusesOtherOrigins) {
    constexpr std::array<std::string_view, 7> others{
        "http://app.pelorin.nl/", "https://app.pelorin.nl:8443/",     "https://sub.app.pelorin.nl/",
        "https://pelorin.nl/",    "https://app.pelorin.nl.evil.com/", "shell://localhost/",
        "wss://app.pelorin.nl/",
    };
    for (auto other : others) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(accepts(other));
    }
}

TEST_F(WebAppOriginPattern, KeepsItsSourceAndCopiesShareTheCompiledPattern) {
    EXPECT_EQ(pattern->source(), "https://app.pelorin.nl/*");
    OriginPattern copy = *pattern;
    EXPECT_EQ(&copy.pattern(), &pattern->pattern());
    EXPECT_EQ(copy.pattern().port(), "");
    EXPECT_EQ(copy.pattern().search(), "*");
    EXPECT_EQ(copy.pattern().hash(), "*");
}

TEST(OriginPatternRules, OpenComponentsBecomeWildcards) {
    struct Row {
        std::string_view text;
        std::string_view pathname;
        std::string_view search;
        std::string_view hash;
    };
    constexpr std::array rows{
        Row{"https://app.pelorin.nl", "*", "*", "*"},
        Row{"https://app.pelorin.nl/", "*", "*", "*"},
        Row{"https://app.pelorin.nl/x", "/x", "*", "*"},
        Row{"https://app.pelorin.nl/x?a=1#h", "/x", "a=1", "h"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto parsed = parse_origin_pattern(row.text);
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(parsed->pattern().pathname(), row.pathname);
        EXPECT_EQ(parsed->pattern().search(), row.search);
        EXPECT_EQ(parsed->pattern().hash(), row.hash);
        EXPECT_EQ(parsed->pattern().port(), "");
    }
    auto explicit_port = parse_origin_pattern("https://localhost:8443/*");
    ASSERT_TRUE(explicit_port);
    EXPECT_TRUE(test_origin_pattern(*explicit_port, parse_or_die("https://localhost:8443/x")));
    EXPECT_FALSE(test_origin_pattern(*explicit_port, parse_or_die("https://localhost/x")));
}

TEST(OriginPatternRules, TextsThatDoNotParseAreErrors) {
    constexpr std::array<std::string_view, 4> texts{"/*", "app.pelorin.nl/*",
                                                    "https://app.pelorin.nl/(", "https://a b/*"};
    for (auto text : texts) {
        SCOPED_TRACE(text);
        auto parsed = parse_origin_pattern(text);
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().message.find(text), std::string::npos);
    }
}

TEST(LabelGlob, MatchesWholeLabelsCaseSensitively) {
    struct Row {
        std::string_view pattern;
        std::string_view label;
        bool matches;
    };
    constexpr std::array rows{
        Row{"main", "main", true},
        Row{"main", "Main", false},
        Row{"main", "main2", false},
        Row{"main", "mai", false},
        Row{"*", "", true},
        Row{"*", "anything", true},
        Row{"m*n", "main", true},
        Row{"m*n", "mainx", false},
        Row{"*-*", "a-b-c", true},
        Row{"?ain", "main", true},
        Row{"?ain", "ain", false},
        Row{"?", "é", true},
        Row{"[mn]ain", "nain", true},
        Row{"[mn]ain", "rain", false},
        Row{"[a-c]x", "bx", true},
        Row{"[!a-c]x", "bx", false},
        Row{"[^a-c]x", "dx", true},
        Row{"[]]", "]", true},
        Row{"win[0-9]*", "win3-extra", true},
        Row{"win[0-9]*", "winx", false},
        Row{"**a", "bba", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.pattern) + " ~ " + std::string(row.label));
        auto pattern = compile_label_pattern(row.pattern);
        ASSERT_TRUE(pattern) << pattern.error().message;
        EXPECT_EQ(pattern->matches(row.label), row.matches);
        EXPECT_EQ(pattern->source(), row.pattern);
    }
}

TEST(LabelGlob, MalformedClassesAreErrors) {
    for (std::string_view text : {"[abc", "ma[!", "[z-a]"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(compile_label_pattern(text));
    }
}

}  // namespace
}  // namespace pelorin
