/*
 * Checks how CommandArgs reads named arguments out of a call: required and optional reads of
 * strings, booleans, sized integers, doubles, lists, maps and raw JSON. It also checks the exact
 * error text for a key that is missing, of the wrong type or out of range, and for a call whose
 * payload is bytes. Every error message starts with the argument and the command, then gives the
 * reason. The last group checks member and required_member on plain objects, where a NullMember
 * rule decides whether a null member counts as absent or as a value.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_args/args.h"

namespace pelorin::commands {
namespace {

// A call as the bridge hands it to a set, as far as the reader looks at it.
struct Call {
    // Used as the `command` name inside every error message.
    std::string command;
    nlohmann::json args;
    // Set only when the call carries bytes instead of JSON; every key read then fails.
    std::optional<std::vector<std::uint8_t>> raw_body;
};

// raw_body stays empty, so CommandArgs reads from args. nlohmann::json::parse throws on malformed
// text, so each test's args literal must be valid JSON.
Call json_call(std::string_view command, std::string_view args) {
    Call invocation;
    invocation.command = std::string(command);
    invocation.args = nlohmann::json::parse(args);
    return invocation;
}

// args stays default (JSON null) and the body is two bytes, the shape whose key reads are all
// refused.
Call bytes_call(std::string_view command) {
    Call invocation;
    invocation.command = std::string(command);
    invocation.raw_body = std::vector<std::uint8_t>{1, 2};
    return invocation;
}

TEST(CommandArgs, ReadsPresentArgumentsOfEachType) {
    // "u" is 4294967295, the largest u32, so the read must succeed at the very top of the range.
    auto call = json_call("c", R"({"s":"x","b":true,"u":4294967295,"i":-5,"d":1.5,
                                   "list":["a","b"],"map":{"k":1},"any":{"n":null}})");
    CommandArgs args(call);
    EXPECT_EQ(args.required<std::string>("s").value(), "x");
    EXPECT_TRUE(args.required<bool>("b").value());
    EXPECT_EQ(args.required<std::uint32_t>("u").value(), 4294967295u);
    EXPECT_EQ(args.required<std::int32_t>("i").value(), -5);
    EXPECT_EQ(args.required<double>("d").value(), 1.5);
    EXPECT_EQ(args.required<std::vector<std::string>>("list").value(),
              (std::vector<std::string>{"a", "b"}));
    // Map values are read as their own type, here u16, so they are range-checked like a direct u16
    // argument.
    EXPECT_EQ((args.required<std::map<std::string, std::uint16_t>>("map").value().at("k")), 1);
    EXPECT_EQ(args.required<nlohmann::json>("any").value(), nlohmann::json::parse(R"({"n":null})"));
    // An optional read of an absent key succeeds with an empty optional rather than an error.
    EXPECT_FALSE(args.optional<std::string>("absent").value().has_value());
}

TEST(CommandArgs, NamesTheArgumentTheCommandAndTheReason) {
    struct Row {
        std::string_view args;
        std::string_view key;
        std::string_view error;
    };
    // An args value that is not an object, like [1,2], is reported as a missing key, the same as
    // {}. A wrong type is named (integer, null, sequence, map, boolean), with a scalar shown in
    // backticks.
    constexpr std::array rows{
        Row{R"({})", "label",
            "invalid args `label` for command `monitor_from_point`: command monitor_from_point "
            "missing required key label"},
        Row{R"([1,2])", "label",
            "invalid args `label` for command `monitor_from_point`: command monitor_from_point "
            "missing required key label"},
        Row{R"({"label":5})", "label",
            "invalid args `label` for command `monitor_from_point`: invalid type: integer `5`, "
            "expected a string"},
        Row{R"({"label":null})", "label",
            "invalid args `label` for command `monitor_from_point`: invalid type: null, "
            "expected a string"},
        Row{R"({"label":["a"]})", "label",
            "invalid args `label` for command `monitor_from_point`: invalid type: sequence, "
            "expected a string"},
        Row{R"({"label":{"a":1}})", "label",
            "invalid args `label` for command `monitor_from_point`: invalid type: map, "
            "expected a string"},
        Row{R"({"label":true})", "label",
            "invalid args `label` for command `monitor_from_point`: invalid type: boolean "
            "`true`, expected a string"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        auto call = json_call("monitor_from_point", row.args);
        auto value = CommandArgs(call).required<std::string>(row.key);
        ASSERT_FALSE(value.has_value());
        // error() yields an Error whose message is the prefix "invalid args `key` for command
        // `name`: " followed by the reason.
        EXPECT_EQ(value.error().message, row.error);
    }
}

TEST(CommandArgs, RefusesNumbersOutsideTheirType) {
    struct Row {
        std::string_view value;
        std::string_view error;
    };
    // Out-of-range integers are an "invalid value", while any float (even 1.0) and numeric strings
    // are an "invalid type". No value is truncated or converted to fit.
    constexpr std::array rows{
        Row{"4294967296", "invalid value: integer `4294967296`, expected u32"},
        Row{"-1", "invalid value: integer `-1`, expected u32"},
        Row{"1.5", "invalid type: floating point `1.5`, expected u32"},
        Row{"1.0", "invalid type: floating point `1.0`, expected u32"},
        Row{"\"7\"", "invalid type: string \"7\", expected u32"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // The raw text is spliced into the JSON, so the test controls exactly how the number is
        // written, for example 1.0 against 1.
        auto call = json_call("c", "{\"n\":" + std::string(row.value) + "}");
        auto value = CommandArgs(call).required<std::uint32_t>("n");
        ASSERT_FALSE(value.has_value());
        EXPECT_EQ(value.error().message,
                  "invalid args `n` for command `c`: " + std::string(row.error));
    }
    // The bound follows the requested type: 24 fits a u16, while 70000 is above 65535 and is
    // refused with "expected u16".
    auto call = json_call("c", R"({"d":24,"e":70000})");
    EXPECT_EQ(CommandArgs(call).required<std::uint16_t>("d").value(), 24);
    EXPECT_EQ(CommandArgs(call).required<std::uint16_t>("e").error().message,
              "invalid args `e` for command `c`: invalid value: integer `70000`, expected u16");
}

TEST(CommandArgs, ABytesPayloadHasNoKeys) {
    auto call = bytes_call("get");
    // Both reads fail on a bytes payload; an optional read does not treat the key as merely absent
    // there.
    for (bool required : {true, false}) {
        SCOPED_TRACE(required);
        CommandArgs args(call);
        Error error = required ? args.required<std::string>("label").error()
                               : args.optional<std::string>("label").error();
        EXPECT_EQ(error.message,
                  "invalid args `label` for command `get`: command get expected a value for key "
                  "label but the IPC call used a bytes payload");
    }
}

TEST(CommandArgs, OptionalArgumentsMayBeAbsentOrNullButNotWrong) {
    // "a" is null, "b" a string, "c" the wrong type and "z" missing, covering the four cases for
    // one optional read.
    auto call = json_call("c", R"({"a":null,"b":"x","c":1})");
    CommandArgs args(call);
    EXPECT_FALSE(args.optional<std::string>("a").value().has_value());
    EXPECT_EQ(args.optional<std::string>("b").value(), "x");
    EXPECT_FALSE(args.optional<std::string>("z").value().has_value());
    // Null counts as absent for an optional read, but a present value of the wrong type is still
    // an error.
    EXPECT_EQ(args.optional<std::string>("c").error().message,
              "invalid args `c` for command `c`: invalid type: integer `1`, expected a string");
}

TEST(CommandArgs, EventNamesTargetsAndChannelsGiveTheirOwnReasons) {
    // Each domain type has its own reason. "a b" fails EventName on the space. "Somewhere" is not
    // an EventTarget variant. "__CHANNEL__:x" has the prefix but no number ("invalid channel ID").
    // "7" lacks the prefix ("invalid channel string"). "__CHANNEL__:9" reads as id 9.
    auto call = json_call("listen", R"({"bad":"a b","good":"deep-link://new-url",
        "target":{"kind":"Somewhere"},"channel":"__CHANNEL__:x","plain":"7","ok":"__CHANNEL__:9"})");
    CommandArgs args(call);
    EXPECT_EQ(args.required<EventName>("bad").error().message,
              "invalid args `bad` for command `listen`: Event name must include only alphanumeric "
              "characters, `-`, `/`, `:` and `_`.");
    EXPECT_EQ(args.required<EventName>("good").value().text, "deep-link://new-url");
    // Only the start is compared, so whatever the message lists after the unknown variant is not
    // pinned.
    EXPECT_TRUE(args.required<EventTarget>("target").error().message.starts_with(
        "invalid args `target` for command `listen`: unknown variant `Somewhere`"));
    EXPECT_EQ(args.required<ChannelReference>("channel").error().message,
              "invalid args `channel` for command `listen`: invalid channel ID");
    EXPECT_EQ(args.required<ChannelReference>("plain").error().message,
              "invalid args `plain` for command `listen`: invalid channel string");
    EXPECT_EQ(args.required<ChannelReference>("ok").value().id, 9u);
}

}  // namespace
}  // namespace pelorin::commands

namespace pelorin::commands {
namespace {

// Members of structured arguments: the first bad member gives the reason, and whether
// null was "given" is the object's rule.
TEST(Members, NullIsAbsentOrAValueByTheObjectsRule) {
    // Here the results carry a plain string as their error, the bare reason without the
    // invalid-args prefix.
    struct Row {
        std::string_view object;
        NullMember null;
        std::string_view optional_reason;  // of member<bool>("flag"), empty: read
        std::string_view required_reason;  // of required_member<bool>("flag")
    };
    // With NullMember::absent, a null member reads like a missing one: the optional read succeeds
    // unset, and the required read reports "missing field". With NullMember::value, null is handed
    // to the boolean reader and refused. A string fails both reads under either rule.
    constexpr std::array rows{
        Row{R"({"flag":true})", NullMember::absent, "", ""},
        Row{R"({"flag":true})", NullMember::value, "", ""},
        Row{R"({})", NullMember::absent, "", "missing field `flag`"},
        Row{R"({})", NullMember::value, "", "missing field `flag`"},
        Row{R"({"flag":null})", NullMember::absent, "", "missing field `flag`"},
        Row{R"({"flag":null})", NullMember::value, "invalid type: null, expected a boolean",
            "invalid type: null, expected a boolean"},
        Row{R"({"flag":"yes"})", NullMember::absent,
            R"(invalid type: string "yes", expected a boolean)",
            R"(invalid type: string "yes", expected a boolean)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.object);
        SCOPED_TRACE(row.null == NullMember::absent ? "null is absent" : "null is a value");
        const auto object = nlohmann::json::parse(row.object);
        auto optional = member<bool>(object, "flag", row.null);
        auto required = required_member<bool>(object, "flag", row.null);
        // An empty expected reason stands for a successful read.
        EXPECT_EQ(optional ? "" : optional.error(), row.optional_reason);
        EXPECT_EQ(required ? "" : required.error(), row.required_reason);
        // Only rows whose member is a real boolean (all of them true) have read values to compare.
        if (optional && object.contains("flag") && object["flag"].is_boolean()) {
            EXPECT_EQ(*optional, std::optional<bool>(true));
            EXPECT_TRUE(*required);
        }
    }
}

}  // namespace
}  // namespace pelorin::commands
