// The notification plug-in against a notification service on a private session bus:
// the exact "Notify" and "CloseNotification" calls (taken by a recorder that owns the
// service's name, so that every argument and every signal is under the test's control)
// and the "actionPerformed" messages that the service's signals produce.
#include <gtest/gtest.h>

#include <array>
#include <future>

#include "app/application.h"
#include "bus_support.h"
#include "commands/notification_commands.h"
#include "notification_values.h"

namespace pelorin::commands {
namespace {

using nlohmann::json;
using namespace notify_test;

using test_support::options_from;
using test_support::type_from;

// Shows and waits for the service's answer; the outcome.
Status show_and_wait(NotificationPlugin& plugin, const char* options) {
    // The promise is held by a shared pointer that the callback also captures. If the 20 s wait
    // gives up and this function returns, a late answer still sets a live promise rather than one
    // already destroyed.
    auto outcome = std::make_shared<std::promise<Status>>();
    auto answered = outcome->get_future();
    plugin.show(options_from(options),
                [outcome](Status status) { outcome->set_value(std::move(status)); });
    // A service that never answers becomes a failed Status here, not a hang. A caller that asserts
    // success then reports "no outcome".
    if (answered.wait_for(20s) != std::future_status::ready) {
        return fail("no outcome");
    }
    return answered.get();
}

// Closes and waits until the service has answered every close.
void remove_and_wait(NotificationPlugin& plugin,
                     const std::optional<std::vector<std::int32_t>>& ids) {
    // This is shared with the callback for the same reason as in show_and_wait. A completion that
    // comes after the wait has given up must not touch a destroyed promise.
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    plugin.remove_active(ids, [finished] { finished->set_value(); });
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
}

// Takes the text between the fifth and sixth single quotes of a recorded Notify call. For
// "Notify('pelorin-bin', uint32 0, 'pelorin-bin', '3', ...", the quotes around the app name and
// the icon are skipped and "3" comes back. It relies on those first two strings holding no quote
// of their own.
std::string summary_of(const std::string& call) {
    // Notify('app', uint32 0, 'icon', 'SUMMARY', ...
    std::size_t at = 0;
    for (int quote = 0; quote < 5; ++quote) {
        at = call.find('\'', at) + 1;
    }
    return call.substr(at, call.find('\'', at) - at);
}

// Members are built in declaration order. The recorder takes the private bus's address, so it must
// come after bus. They are destroyed in reverse, so the plugin goes first and the bus last.
class NotificationServiceTest : public ::testing::Test {
protected:
    test_support::PrivateBus bus{session_bus()};
    NotificationRecorder recorder{bus.address()};
    SentMessages sent;
    // Made after the bus, so its own connection goes to the private one.
    std::unique_ptr<NotificationPlugin> plugin =
        std::make_unique<NotificationPlugin>("pelorin-bin", "Pelorin");

    // Every message this listener hears is pushed as "<channel> <json>", for example "7 {...}".
    // Tests can then tell which listener got which message, and in what order.
    void listen_for_actions(std::uint32_t channel) {
        plugin->add_listener({.event = "actionPerformed",
                              .channel_id = channel,
                              .send = [this, channel](const json& value) {
                                  sent.push(std::to_string(channel) + " " + value.dump());
                              }});
    }

    // A failed ASSERT here returns only from this helper. The failure is still recorded for the
    // test.
    void show(const char* options) {
        auto shown = show_and_wait(*plugin, options);
        ASSERT_TRUE(shown) << shown.error().message;
    }
};

// Each row is one show, compared against the exact Notify text that the recorder logged. The
// arguments are the standard Notify ones in order: app name, replaced id 0, icon, summary, body,
// actions as id/title pairs, hints, time-out -1. The rows pin the fallbacks: no title gives the
// product name as summary, and no icon gives the app name. A sound becomes the 'sound-name' hint.
// With a listener, 'default' is appended after the type's actions.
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
         "Notify('pelorin-bin', uint32 0, 'pelorin-bin', 'Pelorin', 'no title', @as [], @a{sv} {}, "
         "-1)"},
        {R"({"title": "t", "icon": "mail-unread", "sound": "message-new-instant"})", false,
         "Notify('pelorin-bin', uint32 0, 'mail-unread', 't', '', @as [], {'sound-name': "
         "<'message-new-instant'>}, -1)"},
        // Action types count only while someone listens for actions.
        {R"({"title": "t", "actionTypeId": "reply"})", false,
         "Notify('pelorin-bin', uint32 0, 'pelorin-bin', 't', '', @as [], @a{sv} {}, -1)"},
        {R"({"title": "t", "actionTypeId": "reply"})", true,
         "Notify('pelorin-bin', uint32 0, 'pelorin-bin', 't', '', ['a', 'Answer', 'b', 'Later', "
         "'default', ''], @a{sv} {}, -1)"},
        // A schedule is carried along but does not hold the notification back.
        {R"({"title": "t", "schedule": {"at": {"date": "2099-01-01T00:00:00Z", "repeating": false, "allowWhileIdle": false}}})",
         true,
         "Notify('pelorin-bin', uint32 0, 'pelorin-bin', 't', '', ['default', ''], @a{sv} {}, -1)"},
    }};
    // Registered once for all rows. Only the presence of an actionPerformed listener decides
    // whether a row's Notify carries the actions.
    plugin->register_action_types({type_from(
        R"({"id": "reply", "actions": [{"id": "a", "title": "Answer"}, {"id": "b", "title": "Later"}]})")});
    std::size_t expected_calls = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        if (row.action_listener) {
            // The channel is the row's index, read before the increment below. Row 4, for example,
            // listens on channel 4 and removes channel 4 once its call is checked.
            listen_for_actions(static_cast<std::uint32_t>(expected_calls));
        }
        show(row.options);
        // The recorder keeps every call made so far, so the count grows by one per row and back()
        // is this row's Notify.
        auto calls = recorder.wait_for_calls(++expected_calls);
        ASSERT_EQ(calls.size(), expected_calls);
        EXPECT_EQ(calls.back(), row.call);
        if (row.action_listener) {
            // Removed before the next row, so a later row without a listener gets an empty action
            // list again.
            plugin->remove_listeners("actionPerformed",
                                     static_cast<std::uint32_t>(expected_calls - 1));
        }
    }
}

// Channels 7 and 9 listen for actions. Channel 8 listens for another event, to show that
// activations go only to actionPerformed listeners.
TEST_F(NotificationServiceTest, ActivationsReachEveryActionListenerWithTheRecordedOptions) {
    plugin->register_action_types({type_from(
        R"({"id": "reply", "actions": [{"id": "a", "title": "A"}, {"id": "b", "title": "B"}]})")});
    listen_for_actions(7);
    plugin->add_listener({.event = "notification",
                          .channel_id = 8,
                          .send = [this](const json& value) { sent.push("8 " + value.dump()); }});
    listen_for_actions(9);
    show(R"({"id": 42, "title": "T", "actionTypeId": "reply", "extra": {"k": 1}})");
    // This is the first Notify the recorder answers. The service id 1 that the signals below use
    // refers to it.
    ASSERT_EQ(recorder.wait_for_calls(1).size(), 1u);

    // Built from the same options, so each expected message carries them as recorded, including
    // "extra". "inputValue" is null because no text was entered.
    json notification =
        options_from(R"({"id": 42, "title": "T", "actionTypeId": "reply", "extra": {"k": 1}})")
            .to_json();
    auto message = [&](int channel, const char* action) {
        return std::to_string(channel) + " " +
               json{{"actionId", action}, {"inputValue", nullptr}, {"notification", notification}}
                   .dump();
    };

    // The notification itself is "tap"; a named action is its own id. Each goes to both
    // action listeners in their order, none to the other event's listener.
    recorder.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
    recorder.emit("ActionInvoked", g_variant_new("(us)", 1u, "b"));
    // These four pushes come from two signals, each reaching both action listeners.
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
    // A wait of 0 ms does not wait for a late message. The sleep gives a wrongly delivered seventh
    // message time to arrive before the count is checked.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sent.wait_for(7, 0ms).size(), 6u);
}

// The impostor has its own connection and sends a broadcast signal with the service's path and
// interface. Only the sender differs from the recorder's signal that follows.
TEST_F(NotificationServiceTest, SignalsFromAPeerThatDoesNotOwnTheServiceAreIgnored) {
    listen_for_actions(1);
    show(R"({"id": 1})");
    ASSERT_EQ(recorder.wait_for_calls(1).size(), 1u);
    auto impostor = test_support::connect_to_bus(bus.address());
    g_dbus_connection_emit_signal(impostor.get(), nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", 1u, "default"), nullptr);
    // Flushed so the signal is on the bus before the 300 ms quiet period starts.
    g_dbus_connection_flush_sync(impostor.get(), nullptr, nullptr);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(sent.wait_for(1, 0ms).empty());
    // The same signal from the name's owner does arrive. So the earlier silence came from
    // filtering by sender, not from a missing listener.
    recorder.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
    EXPECT_EQ(sent.wait_for(1).size(), 1u);
}

// The rows run in order on the same two notifications. Closing page id 1 in the first row does not
// forget it: no NotificationClosed came back, so the last row closes service id 1 again. An empty
// list and an unknown page id send nothing.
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
        // Only the calls this row adds are compared, so earlier Notify and close calls don't
        // count.
        std::size_t before = recorder.calls().size();
        remove_and_wait(*plugin, row.ids);
        auto calls = recorder.calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before),
                                           calls.end()),
                  row.closes);
    }

    // A closed notification is no longer recorded and is not closed again.
    recorder.emit("NotificationClosed", g_variant_new("(uu)", 2u, 3u));
    // Gives the NotificationClosed signal time to be handled before remove_active reads what is
    // recorded.
    std::this_thread::sleep_for(200ms);
    std::size_t before = recorder.calls().size();
    plugin->remove_active(std::nullopt);
    // Waits for one more call only, so the check sees the close of service id 1. A close of id 2
    // after it would be extra and fail the comparison.
    auto calls = recorder.wait_for_calls(before + 1);
    EXPECT_EQ(
        std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
        std::vector<std::string>{"CloseNotification(uint32 1,)"});
}

TEST_F(NotificationServiceTest, AFailingCloseDoesNotStopTheOthers) {
    show(R"({"id": 1})");
    show(R"({"id": 2})");
    ASSERT_EQ(recorder.wait_for_calls(2).size(), 2u);
    // Every close is refused from here on. The completion still comes, and the second close is
    // still sent after the first one fails.
    recorder.refuse_closing();
    remove_and_wait(*plugin, std::nullopt);
    auto calls = recorder.calls();
    // begin() + 2 skips the two Notify calls.
    EXPECT_EQ(
        std::vector<std::string>(calls.begin() + 2, calls.end()),
        (std::vector<std::string>{"CloseNotification(uint32 1,)", "CloseNotification(uint32 2,)"}));
}

// Nothing owns the notification name on this bus, so show fails. remove_and_wait must still
// complete with nothing to close.
TEST(NotificationWithoutServiceTest, NothingIsShownOrRecordedAndNothingBreaks) {
    test_support::PrivateBus bus{session_bus()};
    NotificationPlugin plugin("pelorin-bin", "Pelorin");
    auto shown = show_and_wait(plugin, R"({"id": 1})");
    EXPECT_FALSE(shown);
    remove_and_wait(plugin, std::nullopt);

    // A service that appears later gets the next notification; the failed one was never
    // recorded, so there is only one to close.
    NotificationRecorder recorder(bus.address());
    ASSERT_TRUE(show_and_wait(plugin, R"({"id": 2})"));
    remove_and_wait(plugin, std::nullopt);
    auto calls = recorder.wait_for_calls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], "CloseNotification(uint32 1,)");
}

TEST(NotificationWithoutBusTest, AnUnreachableBusFailsTheNotificationAndTheNextOneTriesAgain) {
    // Set before the plugin is built, so its first connection attempt goes to an address with no
    // bus behind it.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelorin-bus", TRUE);
    NotificationPlugin plugin("pelorin-bin", "Pelorin");
    auto shown = show_and_wait(plugin, R"({"id": 1})");
    ASSERT_FALSE(shown);
    EXPECT_NE(shown.error().message.find("cannot connect to the session bus"), std::string::npos)
        << shown.error().message;

    // The second show reaches a recorder on a new bus. The failed connection is not kept for later
    // calls.
    test_support::PrivateBus bus{session_bus()};
    NotificationRecorder recorder(bus.address());
    EXPECT_TRUE(show_and_wait(plugin, R"({"id": 2})"));
    EXPECT_EQ(recorder.wait_for_calls(1).size(), 1u);
}

// These shows have no completion callback. Titles "0" to "11" are checked by summary_of against
// the order of the calls.
TEST_F(NotificationServiceTest, ABurstReachesTheServiceInTheOrderItWasMade) {
    constexpr int count = 12;
    for (int i = 0; i < count; ++i) {
        plugin->show(options_from(("{\"title\": \"" + std::to_string(i) + "\"}").c_str()));
    }
    auto calls = recorder.wait_for_calls(count, 20s);
    ASSERT_EQ(calls.size(), std::size_t{count});
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(summary_of(calls[static_cast<std::size_t>(i)]), std::to_string(i));
    }
}

// The service numbers notifications itself, so page ids 41 and 42 become service ids 1 and 2.
TEST_F(NotificationServiceTest, PageIdsAndServiceIdsAreKeptApart) {
    // The page's ids are not the service's: closing by the page's id would close
    // nothing, or another notification.
    show(R"({"id": 41, "title": "a"})");
    show(R"({"id": 42, "title": "b"})");
    remove_and_wait(*plugin, std::vector<std::int32_t>{42});
    auto calls = recorder.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], "CloseNotification(uint32 2,)");

    listen_for_actions(5);
    recorder.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
    auto messages = sent.wait_for(1);
    ASSERT_EQ(messages.size(), 1u);
    // substr(2) drops the "5 " channel prefix that listen_for_actions puts before the JSON.
    EXPECT_EQ(json::parse(messages[0].substr(2))["notification"]["id"], 41);
}

TEST_F(NotificationServiceTest, AClosedReportThatComesBeforeTheAnswerLeavesNothingBehind) {
    listen_for_actions(1);
    // The recorder reports the notification closed before it answers Notify. The plugin hears the
    // close for an id it has not recorded yet.
    recorder.close_before_answering(true);
    show(R"({"id": 7, "title": "gone at once"})");
    // Nothing is recorded, so closing everything sends nothing.
    remove_and_wait(*plugin, std::nullopt);
    // The one call is the Notify itself. No close was sent.
    EXPECT_EQ(recorder.calls().size(), 1u);

    // A later notification is recorded as usual.
    recorder.close_before_answering(false);
    // The recorder's numbering goes on, so this one is service id 2. That is why the id 1
    // activation below is ignored.
    show(R"({"id": 8, "title": "stays"})");
    // Signals are handled in order: the activation of the forgotten one is ignored,
    // the one of the recorded one arrives.
    recorder.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
    recorder.emit("ActionInvoked", g_variant_new("(us)", 2u, "default"));
    auto messages = sent.wait_for(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(json::parse(messages[0].substr(2))["notification"]["id"], 8);
    remove_and_wait(*plugin, std::nullopt);
    auto calls = recorder.calls();
    // Notify, Notify, and the close of service id 2 only.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], "CloseNotification(uint32 2,)");
}

TEST_F(NotificationServiceTest, ClosingBeforeTheServiceAnswersClosesOnceTheAnswerComes) {
    // The recorder takes Notify calls but delays its answers until release_answers.
    recorder.hold_answers();
    auto shown = std::make_shared<std::promise<Status>>();
    auto answered = shown->get_future();
    plugin->show(options_from(R"({"id": 9, "title": "slow"})"),
                 [shown](Status s) { shown->set_value(std::move(s)); });
    ASSERT_EQ(recorder.wait_for_calls(1).size(), 1u);
    // Page id 9 has no service id yet when this is asked for. The close can be sent only after the
    // answer brings one.
    plugin->remove_active(std::vector<std::int32_t>{9});
    recorder.release_answers();
    // The answer is awaited before counting calls. The close follows it.
    ASSERT_EQ(answered.wait_for(20s), std::future_status::ready);
    auto calls = recorder.wait_for_calls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], "CloseNotification(uint32 1,)");
}

// This goes through the command handler, as the page's invoke would, not through the plugin
// directly. The plugin is registered with the Application as managed state, and the handler
// fetches it from there.
TEST(NotificationHungServiceTest, NotifyAnswersThePageAtOnceAndTheCallsTimeOut) {
    test_support::PrivateBus bus{session_bus()};
    NotificationRecorder recorder(bus.address());
    recorder.hold_answers();
    EmbeddedContext context;
    context.config.product_name = "Pelorin";
    auto app =
        std::make_shared<Application>(std::move(context), "key", "", std::vector<std::string>{});
    // A short time-out of its own, so the test sees the calls end.
    app->manage(std::make_shared<NotificationPlugin>(
        "pelorin-bin", "Pelorin", desktop::NotificationTiming{.call_timeout = 1s}));
    // This is the same instance that manage registered. It is used below to show directly with a
    // completion callback.
    auto plugin = app->state<NotificationPlugin>();
    CommandHandler handler = make_notification_command_set().handler;

    // Turns whichever way the command is answered into one string: "null" for a JSON null,
    // "bytes", or "rejected ..." with the error.
    struct Answer : Responder {
        std::promise<std::string> text;
        void resolve_json(std::string json_text) override { text.set_value(json_text); }
        void resolve_bytes(std::vector<std::uint8_t>) override { text.set_value("bytes"); }
        void reject(json error) override { text.set_value("rejected " + error.dump()); }
    };
    constexpr int count = 20;
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        auto answer = std::make_shared<Answer>();
        auto text = answer->text.get_future();
        Invocation call{.command_key = "plugin:notification|notify",
                        .command = "notify",
                        .args = json::parse(R"({"options": {"title": "waiting"}})"),
                        .raw_body = std::nullopt,
                        .headers = {},
                        .caller = {},
                        .responder = answer};
        // Each notify must resolve within 5 s as "null", even though the service holds every
        // answer. The page is answered before the service is.
        ASSERT_TRUE(handler(*app, call));
        ASSERT_EQ(text.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(text.get(), "null");
    }
    auto answered_in = std::chrono::steady_clock::now() - started;
    std::cerr << count << " notify calls answered in "
              << std::chrono::duration<double, std::milli>(answered_in).count() << " ms\n";
    // The page got every answer, but all twenty Notify calls still reached the service.
    ASSERT_EQ(recorder.wait_for_calls(count, 20s).size(), std::size_t{count});

    // Every Notify ends at the client's own time-out; nothing was recorded, so closing
    // everything sends nothing.
    auto last = std::make_shared<std::promise<Status>>();
    auto ended = last->get_future();
    plugin->show(options_from(R"({"id": 1})"), [last](Status s) { last->set_value(std::move(s)); });
    ASSERT_EQ(ended.wait_for(20s), std::future_status::ready);
    auto outcome = ended.get();
    ASSERT_FALSE(outcome);
    // The failure comes from the 1 s time-out given in NotificationTiming, not from the test's 20
    // s wait. Its message names the Notify call.
    EXPECT_NE(outcome.error().message.find("Notify"), std::string::npos) << outcome.error().message;
    remove_and_wait(*plugin, std::nullopt);
    // count + 1 Notify calls and no CloseNotification.
    EXPECT_EQ(recorder.calls().size(), std::size_t{count + 1});
}

}  // namespace
}  // namespace pelorin::commands
