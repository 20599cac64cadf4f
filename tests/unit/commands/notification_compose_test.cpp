// Composing the "Notify" call from the page's notification options. No bus is
// involved: compose only reads the plug-in's listener list and action-type table.
#include <gtest/gtest.h>

#include <string>

#include "command_args/notification_options.h"
#include "commands/notification_commands.h"
#include "notification_values.h"

namespace pelorin::commands {
namespace {

using nlohmann::json;

using test_support::options_from;
using test_support::type_from;

class ComposeTest : public ::testing::Test {
protected:
    NotificationPlugin plugin{"pelorin-bin", "Pelorin"};

    void listen(const char* event, std::uint32_t channel) {
        plugin.add_listener({.event = event, .channel_id = channel, .send = [](const json&) {}});
    }
};

TEST_F(ComposeTest, TextsFallBackToProgramAndProductNames) {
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
    EXPECT_EQ(plugin.compose(with_type).actions, (Actions{"a", "A", "b", "B", "default", ""}));
    EXPECT_EQ(plugin.compose(unknown_type).actions, (Actions{"default", ""}));
    EXPECT_EQ(plugin.compose(no_type).actions, (Actions{"default", ""}));

    // A later registration under the same id replaces the type.
    plugin.register_action_types(
        {type_from(R"({"id": "t", "actions": [{"id": "c", "title": "C"}]})")});
    EXPECT_EQ(plugin.compose(with_type).actions, (Actions{"c", "C", "default", ""}));

    // Removing takes only the entries of that event on that channel.
    plugin.remove_listeners("actionPerformed", 1);
    EXPECT_EQ(plugin.compose(no_type).actions, (Actions{"default", ""}));
    plugin.remove_listeners("actionPerformed", 2);
    EXPECT_EQ(plugin.compose(no_type).actions, Actions{});
}

// With nothing to close the page's call must still be answered, at once and once.
TEST_F(ComposeTest, RemoveActiveBeforeAnyNotificationAnswersAtOnce) {
    int answered = 0;
    plugin.remove_active(std::nullopt, [&answered] { ++answered; });
    EXPECT_EQ(answered, 1);
    plugin.remove_active(std::vector<std::int32_t>{1}, [&answered] { ++answered; });
    EXPECT_EQ(answered, 2);
    // Without a callback (the shell's own clean-up) it is no error either.
    plugin.remove_active(std::nullopt);
}

}  // namespace
}  // namespace pelorin::commands
