// Reading the page's notification options and action types, writing them back out, and
// composing the "Notify" call from them. No bus is involved: compose only reads the
// plug-in's listener list and action-type table.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/check.h"
#include "commands/args.h"
#include "commands/notification_commands.h"
#include "commands/notification_options.h"
#include "notification_values.h"

namespace pelorin::commands {
namespace {

using nlohmann::json;

// json::parse throws on malformed text, so every case below is valid JSON and only decoding may
// fail; the error comes back as plain text, not as a Result message.
std::expected<NotificationOptions, std::string> read(const char* text) {
    return ArgDecoder<NotificationOptions>::decode(json::parse(text));
}

// Every known member is given once, along with one unknown member. The written object has 23
// members and equals the input without "unknownMember", so the unknown member is dropped and each
// value comes back unchanged. That includes the nested nulls in "extra" and the large "when",
// which a double could not hold exactly.
TEST(NotificationOptionsTest, AcceptsEveryMemberAndWritesAll23Back) {
    auto options = read(R"({
        "id": -7, "channelId": "c", "title": "T", "body": "B",
        "schedule": {"at": {"date": "2026-01-02T03:04:05+01:00", "repeating": false, "allowWhileIdle": true}},
        "largeBody": "L", "summary": "S", "actionTypeId": "A", "group": "G", "groupSummary": true,
        "sound": "bell", "inboxLines": ["x", "y"], "icon": "i", "largeIcon": "li", "iconColor": "#fff",
        "attachments": [{"id": "a1", "url": "file:///a"}], "extra": {"k": [1, {"n": null}]},
        "ongoing": true, "autoCancel": true, "silent": true, "when": 9007199254740993,
        "usesChronometer": true, "chronometerCountDown": true, "unknownMember": 5})");
    ASSERT_TRUE(options) << options.error();
    json written = options->to_json();
    EXPECT_EQ(written.size(), 23u);
    json expected = json::parse(R"({
        "id": -7, "channelId": "c", "title": "T", "body": "B",
        "schedule": {"at": {"date": "2026-01-02T03:04:05+01:00", "repeating": false, "allowWhileIdle": true}},
        "largeBody": "L", "summary": "S", "actionTypeId": "A", "group": "G", "groupSummary": true,
        "sound": "bell", "inboxLines": ["x", "y"], "icon": "i", "largeIcon": "li", "iconColor": "#fff",
        "attachments": [{"id": "a1", "url": "file:///a"}], "extra": {"k": [1, {"n": null}]},
        "ongoing": true, "autoCancel": true, "silent": true, "when": 9007199254740993,
        "usesChronometer": true, "chronometerCountDown": true})");
    EXPECT_EQ(written, expected);
}

// With nothing given, optional members are written as null, flags as false, lists as empty and
// "extra" as an empty object. The id is drawn, so the expected object takes its id from the result
// before the comparison.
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
    // Stops at the first id that differs; twenty draws that all match the first fail the test.
    for (int attempt = 0; attempt < 20 && !differs; ++attempt) {
        differs = read("{}")->id != first->id;
    }
    EXPECT_TRUE(differs);
}

// Optional text members and the schedule take null and read it as absent, unlike "id" and the
// flags, which refuse null in the table below.
TEST(NotificationOptionsTest, TextMembersTakeNull) {
    auto options =
        read(R"({"title": null, "body": null, "sound": null, "when": null, "schedule": null})");
    ASSERT_TRUE(options) << options.error();
    EXPECT_FALSE(options->title);
    EXPECT_FALSE(options->schedule);
}

// One case per schedule shape, including an interval with no fields; each is written back
// identical to its input, and only the "schedule" member is compared.
TEST(NotificationOptionsTest, SchedulesOfEachShapeAreAccepted) {
    constexpr std::array cases = {
        R"({"schedule": {"at": {"date": "2026-05-01T10:00:00Z", "repeating": true, "allowWhileIdle": false}}})",
        R"({"schedule": {"interval": {"interval": {"hour": 3, "minute": 0}, "allowWhileIdle": false}}})",
        R"({"schedule": {"interval": {"interval": {}, "allowWhileIdle": true}}})",
        R"({"schedule": {"every": {"interval": "twoWeeks", "count": 2, "allowWhileIdle": false}}})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        auto options = read(text);
        ASSERT_TRUE(options) << options.error();
        EXPECT_EQ(options->to_json()["schedule"], json::parse(text)["schedule"]);
    }
}

// Reasons are matched by substring, so only the quoted tail has to appear in the full message.
// Numbers are range-checked as well as typed: 2147483648 is one past the largest i32, and 1.5 is
// refused for the i64 "when". A schedule must name exactly one shape, and its date must carry an
// offset.
TEST(NotificationOptionsTest, WrongTypesAndShapesAreRefusedWithTheReason) {
    struct Row {
        const char* options;
        const char* reason;
    };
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
        ASSERT_FALSE(options);
        EXPECT_NE(options.error().find(row.reason), std::string::npos) << options.error();
    }
}

// Optional action members such as "destructive" and "inputPlaceholder" are accepted, while the bad
// rows show that a type needs "id", each action needs "title", and flag members must be booleans.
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

using test_support::options_from;
using test_support::type_from;

class ComposeTest : public ::testing::Test {
protected:
    // The first name is the program's and the second the product's; compose falls back to them
    // when the options leave the texts out.
    NotificationPlugin plugin{"pelorin-bin", "Pelorin"};

    // The send callback does nothing, because compose only checks which listeners exist.
    void listen(const char* event, std::uint32_t channel) {
        plugin.add_listener({.event = event, .channel_id = channel, .send = [](const json&) {}});
    }
};

TEST_F(ComposeTest, TextsFallBackToProgramAndProductNames) {
    // With only a title, the program name fills both app_name and app_icon. replaces_id is 0, the
    // body is empty, no sound is set and expire_timeout is -1.
    auto request = plugin.compose(options_from(R"({"title": "Hello"})"));
    EXPECT_EQ(request.app_name, "pelorin-bin");
    EXPECT_EQ(request.replaces_id, 0u);
    EXPECT_EQ(request.app_icon, "pelorin-bin");
    EXPECT_EQ(request.summary, "Hello");
    EXPECT_EQ(request.body, "");
    EXPECT_TRUE(request.actions.empty());
    EXPECT_FALSE(request.sound_name);
    EXPECT_EQ(request.expire_timeout, -1);

    request =
        plugin.compose(options_from(R"({"body": "b", "icon": "mail-unread", "sound": "bell"})"));
    // Without a title the summary is the product name, while "icon" and "sound" replace the icon
    // and set sound_name.
    EXPECT_EQ(request.summary, "Pelorin");
    EXPECT_EQ(request.body, "b");
    EXPECT_EQ(request.app_icon, "mail-unread");
    EXPECT_EQ(request.sound_name, "bell");
}

TEST_F(ComposeTest, ActionsNeedAnActionListener) {
    plugin.register_action_types({type_from(
        R"({"id": "t", "actions": [{"id": "a", "title": "A"}, {"id": "b", "title": "B"}]})")});
    using Actions = std::vector<std::string>;
    const auto with_type = options_from(R"({"actionTypeId": "t"})");
    const auto unknown_type = options_from(R"({"actionTypeId": "T"})");
    const auto no_type = options_from("{}");

    // No listener, or one for another event: no actions at all.
    EXPECT_EQ(plugin.compose(with_type).actions, Actions{});
    listen("notification", 1);
    EXPECT_EQ(plugin.compose(with_type).actions, Actions{});

    listen("actionPerformed", 2);
    // Actions are flattened into id, title pairs in the order given, followed by the pair
    // "default", "". An unknown or absent type still gives that default pair.
    EXPECT_EQ(plugin.compose(with_type).actions, (Actions{"a", "A", "b", "B", "default", ""}));
    EXPECT_EQ(plugin.compose(unknown_type).actions, (Actions{"default", ""}));
    EXPECT_EQ(plugin.compose(no_type).actions, (Actions{"default", ""}));

    // A later registration under the same id replaces the type.
    plugin.register_action_types(
        {type_from(R"({"id": "t", "actions": [{"id": "c", "title": "C"}]})")});
    EXPECT_EQ(plugin.compose(with_type).actions, (Actions{"c", "C", "default", ""}));

    // Removing takes only the entries of that event on that channel.
    plugin.remove_listeners("actionPerformed", 1);
    // The channel 1 listener listens for "notification", so this removal finds nothing and the
    // channel 2 listener keeps the default pair.
    EXPECT_EQ(plugin.compose(no_type).actions, (Actions{"default", ""}));
    plugin.remove_listeners("actionPerformed", 2);
    EXPECT_EQ(plugin.compose(no_type).actions, Actions{});
}

// With nothing to close the page's call must still be answered, at once and once.
TEST_F(ComposeTest, RemoveActiveBeforeAnyNotificationAnswersAtOnce) {
    int answered = 0;
    // The callback runs before remove_active returns, both with no ids and with a list of ids.
    plugin.remove_active(std::nullopt, [&answered] { ++answered; });
    EXPECT_EQ(answered, 1);
    plugin.remove_active(std::vector<std::int32_t>{1}, [&answered] { ++answered; });
    EXPECT_EQ(answered, 2);
    // Without a callback (the shell's own clean-up) it is no error either.
    plugin.remove_active(std::nullopt);
}

}  // namespace
}  // namespace pelorin::commands
