// The listener commands with a real page channel: a page of the local HTTPS test web
// application, in a real web view with the page bridge, registers an "actionPerformed"
// listener, makes a notification and hears its activation; the service is a recorder
// on the session's private bus, because the test must choose which action is invoked.
#include <gtest/gtest.h>

#include "bridge_test_app.h"
#include "bus_support.h"
#include "commands/notification_commands.h"

namespace pelorin::testing {
namespace {

using Json = nlohmann::json;
using namespace notify_test;

TEST(NotificationChannel, TheRegisteredPageChannelHearsActivationsUntilRemoved) {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(address, nullptr);
    NotificationRecorder recorder(address);

    auto fixture = BridgeTestApp::start(app_url() + "/index.html");
    ASSERT_NE(fixture, nullptr) << "the application or its first page did not start";
    Application& app = *fixture->app;
    // The set without its page script: this window's scripts are in place already.
    app.plugins().register_plugin(
        commands::table_command_set("notification", commands::make_notification_commands(),
                                    commands::make_notification_setup()));
    ASSERT_TRUE(app.plugins().run_setups(app));
    // A fresh page, as every bridge test takes one: the first may still be settling.
    ASSERT_TRUE(fixture->load(app_url() + "/index.html?notification-channel"));

    Json first = fixture->run(R"(
        window.heard = {first: [], second: []};
        const first = S.transformCallback((m) => window.heard.first.push(m));
        window.firstChannel = first;
        await S.invoke('plugin:notification|register_action_types',
                       {types: [{id: 'reply', actions: [{id: 'a', title: 'Answer'}]}]});
        await S.invoke('plugin:notification|register_listener',
                       {event: 'actionPerformed', handler: '__CHANNEL__:' + first});
        return await S.invoke('plugin:notification|notify',
                              {options: {id: 41, title: 'T', actionTypeId: 'reply'}}) ?? 'null';)");
    EXPECT_EQ(first, "null");
    auto calls = recorder.wait_for_calls(1, 20s);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("['a', 'Answer', 'default', '']"), std::string::npos) << calls[0];

    // The page's id, not the service's, comes back with the activation.
    recorder.emit("ActionInvoked", g_variant_new("(us)", 1u, "a"));
    Json heard = fixture->run(R"(
        for (let i = 0; i < 200 && window.heard.first.length < 1; ++i) await sleep(50);
        return window.heard.first;)");
    ASSERT_EQ(heard.size(), 1u) << heard;
    EXPECT_EQ(heard[0]["index"], 0);
    EXPECT_EQ(heard[0]["message"]["actionId"], "a");
    EXPECT_EQ(heard[0]["message"]["inputValue"], nullptr);
    EXPECT_EQ(heard[0]["message"]["notification"]["id"], 41);
    EXPECT_EQ(heard[0]["message"]["notification"]["title"], "T");

    // Removed, the first channel is ended (its end marker) and hears nothing more; a
    // second one registered after it hears the next activation, so the first would
    // have heard it by then too.
    Json second = fixture->run(R"(
        const first = window.firstChannel;
        await S.invoke('plugin:notification|remove_listener', {event: 'actionPerformed', channelId: first});
        const second = S.transformCallback((m) => window.heard.second.push(m));
        await S.invoke('plugin:notification|register_listener',
                       {event: 'actionPerformed', handler: '__CHANNEL__:' + second});
        return first;)");
    ASSERT_TRUE(second.is_number()) << second;
    recorder.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
    heard = fixture->run(R"(
        for (let i = 0; i < 200 && window.heard.second.length < 1; ++i) await sleep(50);
        return window.heard;)");
    ASSERT_EQ(heard["second"].size(), 1u) << heard;
    EXPECT_EQ(heard["second"][0]["message"]["actionId"], "tap");
    ASSERT_EQ(heard["first"].size(), 2u) << heard;
    EXPECT_EQ(heard["first"][1], (Json{{"end", true}, {"index", 1}}));

    // A new page load ends the old page's listener with the page: a notification made
    // afterwards carries no actions, as nothing would hear them.
    ASSERT_TRUE(fixture->load(app_url() + "/index.html?notification-channel-reloaded"));
    Json after = fixture->run(R"(
        return await S.invoke('plugin:notification|notify',
                              {options: {id: 42, title: 'U', actionTypeId: 'reply'}}) ?? 'null';)");
    EXPECT_EQ(after, "null");
    calls = recorder.wait_for_calls(2, 20s);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].find("'Answer'"), std::string::npos) << calls[1];
}

}  // namespace
}  // namespace pelorin::testing
