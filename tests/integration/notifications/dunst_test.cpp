// The notification plug-in against the real notification service, dunst, on a private
// session bus with a private X display: the user activates the notification, or one
// of its named actions, and the "actionPerformed" listener hears it; closing from the
// page takes the notification off the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "bus_support.h"
#include "commands/notification_commands.h"
#include "notification_values.h"
#include "private_display.h"
#include "temp_folder.h"

namespace pelorin::commands {
namespace {

using nlohmann::json;
using namespace notify_test;
namespace fs = std::filesystem;

std::string run(const std::string& command_line) {
    gchar* out = nullptr;
    gint status = 0;
    g_spawn_command_line_sync(command_line.c_str(), &out, nullptr, &status, nullptr);
    GCharPtr owned(out);
    return owned ? owned.get() : "";
}

class DunstTest : public ::testing::Test {
protected:
    DunstTest() {
        // dunst hands the menu of actions to this stand-in for dmenu, which picks the
        // entry named by PICK.
        std::string pick = m_folder + "/pick.sh";
        std::ofstream(pick) << "#!/bin/sh\ngrep -m1 \"$PICK\"\n";
        fs::permissions(pick, fs::perms::owner_all);
        std::ofstream(m_folder + "/dunstrc")
            << "[global]\n    dmenu = " << pick << "\n    browser = /bin/true\n";
        g_setenv("PICK", "Later", TRUE);
        m_dunst = std::make_unique<test_support::ChildProcess>(
            std::vector<std::string>{"dunst", "-config", m_folder + "/dunstrc"}, std::nullopt,
            test_support::ChildProcess::Output::inherit);
        PELORIN_CHECK(bus.wait_for_owner("org.freedesktop.Notifications", 10s), "dunst on the bus");
        plugin.register_action_types({test_support::type_from(
            R"({"id": "reply", "actions": [{"id": "a", "title": "Answer"}, {"id": "b", "title": "Later"}]})")});
        plugin.add_listener(
            {.event = "actionPerformed", .channel_id = 3, .send = [this](const json& value) {
                 sent.push(value["actionId"].get<std::string>() + " " +
                           std::to_string(value["notification"]["id"].get<int>()));
             }});
    }

    void show(const char* options) {
        auto parsed = ArgDecoder<NotificationOptions>::decode(json::parse(options));
        ASSERT_TRUE(parsed) << parsed.error();
        std::promise<Status> outcome;
        auto answered = outcome.get_future();
        plugin.show(*parsed, [&outcome](Status status) { outcome.set_value(std::move(status)); });
        ASSERT_EQ(answered.wait_for(20s), std::future_status::ready);
        auto shown = answered.get();
        ASSERT_TRUE(shown) << shown.error().message;
    }
    std::string displayed() {
        std::string count = run("dunstctl count displayed");
        return count.substr(0, count.find_last_not_of("\n") + 1);
    }
    // Summaries of the notifications dunst has closed, newest first.
    std::vector<std::string> closed_summaries() {
        auto history = json::parse(run("dunstctl history"), nullptr, false);
        std::vector<std::string> summaries;
        if (history.is_discarded()) {
            return summaries;
        }
        for (const auto& entry : history["data"][0]) {
            summaries.push_back(entry["summary"]["data"].get<std::string>());
        }
        return summaries;
    }
    bool wait_displayed(const char* count) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (displayed() == count) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    test_support::PrivateDisplay display;
    test_support::PrivateBus bus{session_bus()};
    test_support::TempFolder m_folder_owner{"notify-dunst"};
    std::string m_folder = m_folder_owner.path();
    std::unique_ptr<test_support::ChildProcess> m_dunst;
    SentMessages sent;
    NotificationPlugin plugin{"pelorin-bin", "Pelorin"};
};

TEST_F(DunstTest, ActivatingTheNotificationIsATap) {
    show(R"({"id": 11, "title": "Hello", "actionTypeId": "reply"})");
    ASSERT_TRUE(wait_displayed("1")) << displayed();
    run("dunstctl action 0");
    EXPECT_EQ(sent.wait_for(1), std::vector<std::string>{"tap 11"});
}

TEST_F(DunstTest, ANamedActionArrivesUnderItsId) {
    show(R"({"id": 12, "title": "Hello", "actionTypeId": "reply"})");
    ASSERT_TRUE(wait_displayed("1")) << displayed();
    run("dunstctl context");
    EXPECT_EQ(sent.wait_for(1), std::vector<std::string>{"b 12"});
}

TEST_F(DunstTest, RemoveActiveTakesOnlyTheListedNotificationOffTheScreen) {
    show(R"({"id": 1, "title": "one"})");
    show(R"({"id": 2, "title": "two"})");
    ASSERT_TRUE(wait_displayed("2")) << displayed();
    plugin.remove_active(std::vector<std::int32_t>{1});
    EXPECT_TRUE(wait_displayed("1")) << displayed();
    // The one the page named is the one that went: dunst keeps it in its history.
    EXPECT_EQ(closed_summaries(), std::vector<std::string>{"one"});
    plugin.remove_active(std::nullopt);
    EXPECT_TRUE(wait_displayed("0")) << displayed();
}

}  // namespace
}  // namespace pelorin::commands
