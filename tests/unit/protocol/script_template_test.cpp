/*
 * Tests replace_all and the two JSON.parse('...') expression builders. The expected outputs fix
 * exactly which characters are escaped.
 */
#include <gtest/gtest.h>

#include <array>

#include "protocol/script_template.h"

namespace pelorin {
namespace {

TEST(ScriptTemplate, ReplacesEveryOccurrence) {
    EXPECT_EQ(replace_all("a __X__ b __X__", "__X__", "y"), "a y b y");
    EXPECT_EQ(replace_all("no placeholder", "__X__", "y"), "no placeholder");
    // The inserted text is not searched again, so a replacement equal to the pattern does not
    // loop.
    EXPECT_EQ(replace_all("__X____X__", "__X__", "__X__"), "__X____X__");  // no re-scan
    // An empty pattern leaves the text unchanged.
    EXPECT_EQ(replace_all("abc", "", "y"), "abc");
}

struct FormCase {
    const char* value;
    const char* expression;
};

TEST(ScriptTemplate, JsonParseFormEscapesQuotesAndBackslashes) {
    // The value is JSON-encoded and then placed in a single-quoted JS string. So ' becomes \',
    // JSON's own backslashes are doubled (\" becomes \\"), and "</script>" passes through
    // unchanged.
    const std::array cases{
        FormCase{"linux", R"(JSON.parse('"linux"'))"},
        FormCase{"plugin:__SHELL_CHANNEL__|fetch",
                 R"(JSON.parse('"plugin:__SHELL_CHANNEL__|fetch"'))"},
        FormCase{"it's", R"(JSON.parse('"it\'s"'))"},
        FormCase{"a\"b", R"(JSON.parse('"a\\"b"'))"},
        FormCase{"back\\slash", R"(JSON.parse('"back\\\\slash"'))"},
        FormCase{"line\nbreak", R"(JSON.parse('"line\\nbreak"'))"},
        FormCase{"</script>", R"(JSON.parse('"</script>"'))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(json_parse_expression(c.value), c.expression);
    }
}

TEST(ScriptTemplate, JsonParseFormOfSerialisedJson) {
    // Already-serialised JSON is wrapped without re-encoding; only its single quotes are escaped.
    EXPECT_EQ(json_parse_form_of_json(R"({"a":'x'})"), R"(JSON.parse('{"a":\'x\'}'))");
}

}  // namespace
}  // namespace pelorin
