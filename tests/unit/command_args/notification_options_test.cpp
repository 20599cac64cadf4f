// Reading the page's notification options and action types, and writing them back out.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "command_args/args.h"
#include "command_args/notification_options.h"

namespace pelorin::commands {
namespace {

using nlohmann::json;

std::expected<NotificationOptions, std::string> read(const char* text) {
    return ArgDecoder<NotificationOptions>::decode(json::parse(text));
}

// The input holds every recognised member plus unknownMember. The decoder accepts the unknown
// member and the written form drops it, so the output has exactly 23 keys and equals the input
// without that one member.
TEST(NotificationOptionsTest, AcceptsEveryMemberAndWritesAll23Back) {
    auto options = read(R"({
        "id": -7, "channelId": "c", "title": "T", "body": "B",
        "schedule": {"at": {"date": "2026-01-02T03:04:05+01:00", "repeating": false, "allowWhileIdle": true}},
        "largeBody": "L", "summary": "S", "actionTypeId": "A", "group": "G", "groupSummary": true,
        "sound": "bell", "inboxLines": ["x", "y"], "icon": "i", "largeIcon": "li", "iconColor": "#fff",
        "attachments": [{"id": "a1", "url": "file:///a"}], "extra": {"k": [1, {"n": null}]},
        "ongoing": true, "autoCancel": true, "silent": true, "when": 9007199254740993,
        "usesChronometer": true, "chronometerCountDown": true, "unknownMember": 5})");
    // The error text is streamed on failure, so a decoding regression shows its reason rather than
    // just a false result.
    ASSERT_TRUE(options) << options.error();
    json written = options->to_json();
    // The size is checked on its own as well, so a dropped or extra key is also reported as a
    // count mismatch next to the full comparison.
    EXPECT_EQ(written.size(), 23u);
    json expected = json::parse(R"({
        "id": -7, "channelId": "c", "title": "T", "body": "B",
        "schedule": {"at": {"date": "2026-01-02T03:04:05+01:00", "repeating": false, "allowWhileIdle": true}},
        "largeBody": "L", "summary": "S", "actionTypeId": "A", "group": "G", "groupSummary": true,
        "sound": "bell", "inboxLines": ["x", "y"], "icon": "i", "largeIcon": "li", "iconColor": "#fff",
        "attachments": [{"id": "a1", "url": "file:///a"}], "extra": {"k": [1, {"n": null}]},
        "ongoing": true, "autoCancel": true, "silent": true, "when": 9007199254740993,
        "usesChronometer": true, "chronometerCountDown": true})");
    // The schedule object, the nested arrays, the null inside extra and the offset in the date all
    // come back unchanged, so the writer keeps these shapes exactly as they were read.
    EXPECT_EQ(written, expected);
}

// With no members, every optional text member writes null, every flag false, and the list and map
// members empty containers. The id is the only member not fixed, so it is copied from the decoded
// value before the comparison.
TEST(NotificationOptionsTest, EmptyOptionsGetEveryDefaultAndADrawnId) {
    auto first = read("{}");
    ASSERT_TRUE(first) << first.error();
    json written = first->to_json();
    json expected = json::parse(R"({
        "channelId": null, "title": null, "body": null, "schedule": null, "largeBody": null,
        "summary": null, "actionTypeId": null, "group": null, "groupSummary": false, "sound": null,
        "inboxLines": [], "icon": null, "largeIcon": null, "iconColor": null, "attachments": [],
        "extra": {}, "ongoing": false, "autoCancel": false, "silent": false, "when": null,
        "usesChronometer": false, "chronometerCountDown": false})");
    expected["id"] = first->id;
    EXPECT_EQ(written, expected);
    // Two drawn ids that collide 20 times in a row mean the draw is not random.
    bool differs = false;
    // One differing draw ends the loop. Only twenty equal ids in a row fail the test, so an
    // occasional collision does not.
    for (int attempt = 0; attempt < 20 && !differs; ++attempt) {
        differs = read("{}")->id != first->id;
    }
    EXPECT_TRUE(differs);
}

// null is accepted for these optional members and leaves them empty, unlike id or the boolean
// flags, which refuse null in the table of wrong types below.
TEST(NotificationOptionsTest, TextMembersTakeNull) {
    auto options =
        read(R"({"title": null, "body": null, "sound": null, "when": null, "schedule": null})");
    ASSERT_TRUE(options) << options.error();
    EXPECT_FALSE(options->title);
    EXPECT_FALSE(options->schedule);
}

// There is one case per schedule variant, plus an interval whose inner interval map is empty. Each
// must write back exactly the schedule object it was read from.
TEST(NotificationOptionsTest, SchedulesOfEachShapeAreAccepted) {
    constexpr std::array cases = {
        R"({"schedule": {"at": {"date": "2026-05-01T10:00:00Z", "repeating": true, "allowWhileIdle": false}}})",
        R"({"schedule": {"interval": {"interval": {"hour": 3, "minute": 0}, "allowWhileIdle": false}}})",
        R"({"schedule": {"interval": {"interval": {}, "allowWhileIdle": true}}})",
        R"({"schedule": {"every": {"interval": "twoWeeks", "count": 2, "allowWhileIdle": false}}})",
    };
    for (const char* text : cases) {
        // SCOPED_TRACE labels any failure inside the loop with its input text, since every case
        // shares the same assertions.
        SCOPED_TRACE(text);
        auto options = read(text);
        ASSERT_TRUE(options) << options.error();
        // Only the schedule member is compared, because the rest of the written object holds
        // defaults and a drawn id.
        EXPECT_EQ(options->to_json()["schedule"], json::parse(text)["schedule"]);
    }
}

// Each row pairs an input with a fragment that must appear somewhere in the error. Matching by
// substring lets a row such as the id overflow check only the part that names the expected type.
TEST(NotificationOptionsTest, WrongTypesAndShapesAreRefusedWithTheReason) {
    struct Row {
        const char* options;
        const char* reason;
    };
    // 2147483648 is one more than the largest i32, so it is refused even though it is an integer.
    // 1.5 for when is refused as an i64. A schedule is refused when it has two variant keys, an
    // unknown key, or a date without an offset.
    constexpr std::array<Row, 17> rows = {{
        {R"("text")", "invalid type: string \"text\", expected a map"},
        {R"({"id": "1"})", "invalid type: string \"1\", expected i32"},
        {R"({"id": 2147483648})", "expected i32"},
        {R"({"id": null})", "invalid type: null, expected i32"},
        {R"({"title": 5})", "invalid type: integer `5`, expected a string"},
        {R"({"groupSummary": "yes"})", "expected a boolean"},
        {R"({"silent": null})", "expected a boolean"},
        {R"({"inboxLines": "one"})", "expected a sequence"},
        {R"({"inboxLines": [1]})", "expected a string"},
        {R"({"attachments": [{"id": "a"}]})", "missing field `url`"},
        {R"({"extra": []})", "expected a map"},
        {R"({"when": 1.5})", "expected i64"},
        {R"({"schedule": {"at": {"date": "2026-05-01T10:00:00Z"}, "every": {"interval": "day", "count": 1}}})",
         "expected a schedule with exactly one of `at`, `interval`, `every`"},
        {R"({"schedule": {"later": {}}})", "unknown variant `later`"},
        {R"({"schedule": {"at": {"date": "2026-05-01T10:00:00"}}})",
         "expected an ISO 8601 date and time with offset"},
        {R"({"schedule": {"every": {"interval": "fortnight", "count": 1}}})",
         "unknown variant `fortnight`"},
        {R"({"schedule": {"interval": {"interval": {"hour": "3"}}}})",
         "expected a number for `hour`"},
    }};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        auto options = read(row.options);
        // ASSERT_FALSE stops a row here, so error() is never read from a result that holds
        // options.
        ASSERT_FALSE(options);
        EXPECT_NE(options.error().find(row.reason), std::string::npos) << options.error();
    }
}

// The type is read with two actions, the second carrying inputPlaceholder and no destructive flag.
// The refusals below then show that id and each action's title are required, and that flags such
// as foreground and allowInCarPlay take only booleans.
TEST(NotificationActionTypeTest, ReadsActionsAndRefusesBadOnes) {
    auto type = ArgDecoder<NotificationActionType>::decode(json::parse(R"({
        "id": "reply", "hiddenPreviewsShowTitle": true,
        "actions": [{"id": "a", "title": "A", "destructive": true}, {"id": "b", "title": "B", "inputPlaceholder": "p"}]})"));
    ASSERT_TRUE(type) << type.error();
    EXPECT_EQ(type->id, "reply");
    ASSERT_EQ(type->actions.size(), 2u);
    EXPECT_EQ(type->actions[1].id, "b");
    EXPECT_EQ(type->actions[1].title, "B");

    struct Row {
        const char* type;
        const char* reason;
    };
    // The first row shows that an empty actions list does not make up for a missing type id.
    constexpr std::array<Row, 4> rows = {{
        {R"({"actions": []})", "missing field `id`"},
        {R"({"id": "t", "actions": [{"id": "a"}]})", "missing field `title`"},
        {R"({"id": "t", "actions": [{"id": "a", "title": "A", "foreground": 1}]})",
         "expected a boolean"},
        {R"({"id": "t", "allowInCarPlay": "no"})", "expected a boolean"},
    }};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        auto decoded = ArgDecoder<NotificationActionType>::decode(json::parse(row.type));
        ASSERT_FALSE(decoded);
        EXPECT_NE(decoded.error().find(row.reason), std::string::npos) << decoded.error();
    }
}

}  // namespace
}  // namespace pelorin::commands
