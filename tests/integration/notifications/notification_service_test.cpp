// The notification plug-in against a notification service on a private session bus:
// the exact "Notify" and "CloseNotification" calls (taken by a recorder that owns the
// service's name, so that every argument and every signal is under the test's control)
// and the "actionPerformed" messages that the service's signals produce.
#include <gtest/gtest.h>

#include <array>

#include "commands/notification_commands.h"
#include "bus_support.h"

namespace pelorin::commands {
namespace {

using nlohmann::json;
using namespace notify_test;

NotificationOptions options_from(const char* text) {
    auto options = ArgDecoder<NotificationOptions>::decode(json::parse(text));
    PELORIN_CHECK(options.has_value(), "test options");
    return *options;
}

NotificationActionType type_from(const char* text) {
    auto type = ArgDecoder<NotificationActionType>::decode(json::parse(text));
    PELORIN_CHECK(type.has_value(), "test action type");
    return *type;
}

class NotificationServiceTest : public ::testing::Test {
protected:
    PrivateBus bus;
    NotificationRecorder recorder{bus.address()};
    SentMessages sent;
    // Made after the bus, so its own connection goes to the private one.
    std::unique_ptr<NotificationPlugin> plugin =
        std::make_unique<NotificationPlugin>("pelorin-bin", "Pelorin");

    void listen_for_actions(std::uint32_t channel) {
        plugin->add_listener({.event = "actionPerformed",
                              .channel_id = channel,
                              .send = [this, channel](const json& value) {
                                  sent.push(std::to_string(channel) + " " + value.dump());
                              }});
    }

    void show(const char* options) {
        auto shown = plugin->show(options_from(options));
        ASSERT_TRUE(shown) << shown.error().message;
    }
};

TEST_F(NotificationServiceTest, NotifyCarriesExactlyTheComposedArguments) {
    struct Row {
        const char* options;
        bool action_listener;
        const char* call;
    };
    constexpr std::array<Row, 6> rows = {{
        {R"({"title": "Hello"})", false,
         "Notify('pelorin-bin', uint32 0, 'pelorin-bin', 'Hello', '', @as [], @a{sv} {}, -1)"},
        {R"({"body": "no title"})", false,
         "Notify('pelorin-bin', uint32 0, 'pelorin-bin', 'Pelorin', 'no title', @as [], @a{sv} {}, -1)"},
        {R"({"title": "t", "icon": "mail-unread", "sound": "message-new-instant"})", false,
         "Notify('pelorin-bin', uint32 0, 'mail-unread', 't', '', @as [], {'sound-name': <'message-new-instant'>}, -1)"},
        // Action types count only while someone listens for actions.
        {R"({"title": "t", "actionTypeId": "reply"})", false,
         "Notify('pelorin-bin', uint32 0, 'pelorin-bin', 't', '', @as [], @a{sv} {}, -1)"},
        {R"({"title": "t", "actionTypeId": "reply"})", true,
         "Notify('pelorin-bin', uint32 0, 'pelorin-bin', 't', '', ['a', 'Answer', 'b', 'Later', 'default', ''], @a{sv} {}, -1)"},
        // A schedule is carried along but does not hold the notification back.
        {R"({"title": "t", "schedule": {"at": {"date": "2099-01-01T00:00:00Z", "repeating": false, "allowWhileIdle": false}}})", true,
         "Notify('pelorin-bin', uint32 0, 'pelorin-bin', 't', '', ['default', ''], @a{sv} {}, -1)"},
    }};
    plugin->register_action_types({type_from(
        R"({"id": "reply", "actions": [{"id": "a", "title": "Answer"}, {"id": "b", "title": "Later"}]})")});
    std::size_t expected_calls = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        if (row.action_listener) {
            listen_for_actions(static_cast<std::uint32_t>(expected_calls));
        }
        show(row.options);
        auto calls = recorder.wait_for_calls(++expected_calls);
        ASSERT_EQ(calls.size(), expected_calls);
        EXPECT_EQ(calls.back(), row.call);
        if (row.action_listener) {
            plugin->remove_listeners("actionPerformed", static_cast<std::uint32_t>(expected_calls - 1));
        }
    }
}

TEST_F(NotificationServiceTest, ActivationsReachEveryActionListenerWithTheRecordedOptions) {
    plugin->register_action_types(
        {type_from(R"({"id": "reply", "actions": [{"id": "a", "title": "A"}, {"id": "b", "title": "B"}]})")});
    listen_for_actions(7);
    plugin->add_listener({.event = "notification", .channel_id = 8, .send = [this](const json& value) {
                              sent.push("8 " + value.dump());
                          }});
    listen_for_actions(9);
    show(R"({"id": 42, "title": "T", "actionTypeId": "reply", "extra": {"k": 1}})");
    ASSERT_EQ(recorder.wait_for_calls(1).size(), 1u);

    json notification = options_from(R"({"id": 42, "title": "T", "actionTypeId": "reply", "extra": {"k": 1}})").to_json();
    auto message = [&](int channel, const char* action) {
        return std::to_string(channel) + " " +
               json{{"actionId", action}, {"inputValue", nullptr}, {"notification", notification}}.dump();
    };

    // The notification itself is "tap"; a named action is its own id. Each goes to both
    // action listeners in their order, none to the other event's listener.
    recorder.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
    recorder.emit("ActionInvoked", g_variant_new("(us)", 1u, "b"));
    auto messages = sent.wait_for(4);
    EXPECT_EQ(messages, (std::vector<std::string>{message(7, "tap"), message(9, "tap"),
                                                  message(7, "b"), message(9, "b")}));

    // A service identifier that was never recorded, and signals of the wrong shape, are
    // ignored; the next good one still arrives.
    recorder.emit("ActionInvoked", g_variant_new("(us)", 99u, "default"));
    recorder.emit("ActionInvoked", g_variant_new("(s)", "default"));
    recorder.emit("ActionInvoked", g_variant_new("(us)", 1u, "a"));
    messages = sent.wait_for(6);
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[4], message(7, "a"));

    // Once the service reports it closed, the notification is forgotten.
    recorder.emit("NotificationClosed", g_variant_new("(uu)", 1u, 2u));
    recorder.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sent.wait_for(7, 0ms).size(), 6u);
}

TEST_F(NotificationServiceTest, SignalsFromAPeerThatDoesNotOwnTheServiceAreIgnored) {
    listen_for_actions(1);
    show(R"({"id": 1})");
    ASSERT_EQ(recorder.wait_for_calls(1).size(), 1u);
    auto impostor = connect_to(bus.address());
    g_dbus_connection_emit_signal(impostor.get(), nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", 1u, "default"), nullptr);
    g_dbus_connection_flush_sync(impostor.get(), nullptr, nullptr);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(sent.wait_for(1, 0ms).empty());
    recorder.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
    EXPECT_EQ(sent.wait_for(1).size(), 1u);
}

TEST_F(NotificationServiceTest, RemoveActiveClosesTheListedOnesByServiceIdentifier) {
    // Before anything was shown there is nothing to close.
    plugin->remove_active(std::nullopt);
    show(R"({"id": 1})");
    show(R"({"id": 2})");
    ASSERT_EQ(recorder.wait_for_calls(2).size(), 2u);

    struct Row {
        std::optional<std::vector<std::int32_t>> ids;
        std::vector<std::string> closes;
    };
    const std::array<Row, 4> rows = {{
        {std::vector<std::int32_t>{1}, {"CloseNotification(uint32 1,)"}},
        {std::vector<std::int32_t>{}, {}},
        {std::vector<std::int32_t>{5}, {}},
        {std::nullopt, {"CloseNotification(uint32 1,)", "CloseNotification(uint32 2,)"}},
    }};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.closes.size());
        std::size_t before = recorder.calls().size();
        plugin->remove_active(row.ids);
        auto calls = recorder.wait_for_calls(before + row.closes.size());
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
                  row.closes);
    }

    // A closed notification is no longer recorded and is not closed again.
    recorder.emit("NotificationClosed", g_variant_new("(uu)", 2u, 3u));
    std::this_thread::sleep_for(200ms);
    std::size_t before = recorder.calls().size();
    plugin->remove_active(std::nullopt);
    auto calls = recorder.wait_for_calls(before + 1);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
              std::vector<std::string>{"CloseNotification(uint32 1,)"});
}

TEST_F(NotificationServiceTest, AFailingCloseDoesNotStopTheOthers) {
    show(R"({"id": 1})");
    show(R"({"id": 2})");
    ASSERT_EQ(recorder.wait_for_calls(2).size(), 2u);
    recorder.refuse_closing();
    plugin->remove_active(std::nullopt);
    auto calls = recorder.wait_for_calls(4);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 2, calls.end()),
              (std::vector<std::string>{"CloseNotification(uint32 1,)", "CloseNotification(uint32 2,)"}));
}

TEST(NotificationWithoutServiceTest, NothingIsShownOrRecordedAndNothingBreaks) {
    PrivateBus bus;
    NotificationPlugin plugin("pelorin-bin", "Pelorin");
    auto shown = plugin.show(options_from(R"({"id": 1})"));
    EXPECT_FALSE(shown);
    plugin.remove_active(std::nullopt);

    // A service that appears later gets the next notification; the failed one was never
    // recorded, so there is only one to close.
    NotificationRecorder recorder(bus.address());
    ASSERT_TRUE(plugin.show(options_from(R"({"id": 2})")));
    plugin.remove_active(std::nullopt);
    auto calls = recorder.wait_for_calls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], "CloseNotification(uint32 1,)");
}

}  // namespace
}  // namespace pelorin::commands
