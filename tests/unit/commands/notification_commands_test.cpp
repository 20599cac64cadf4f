// The command set as the page bridge calls it: which commands exist, what each answers,
// and that a bad argument is refused with its reason and changes nothing. The session
// bus points nowhere here, so a notification that passes its checks is not shown.
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <mutex>

#include "app/application.h"
#include "commands/notification_commands.h"

namespace pelorin::commands {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The one answer of a call, as the page would get it.
class RecordingResponder : public Responder {
public:
    // Each of the three ways a call can end is recorded as one line of text, so a test compares a
    // single string whichever way the command answered.
    void resolve_json(std::string json_text) override { answer("resolved " + json_text); }
    void resolve_bytes(std::vector<std::uint8_t>) override { answer("bytes"); }
    void reject(json error) override { answer("rejected " + error.dump()); }

    // Waits at most five seconds for the first answer and returns "no answer" on timeout, so a
    // command that never answers fails its comparison instead of hanging the test.
    std::string wait() {
        std::unique_lock lock(m_mutex);
        m_done.wait_for(lock, 5s, [&] { return !m_answers.empty(); });
        return m_answers.empty() ? "no answer" : m_answers.front();
    }
    std::size_t count() {
        std::lock_guard lock(m_mutex);
        return m_answers.size();
    }

private:
    // The lock is released before notify_all so that a woken wait() can take the mutex at once.
    void answer(std::string text) {
        {
            std::lock_guard lock(m_mutex);
            m_answers.push_back(std::move(text));
        }
        m_done.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<std::string> m_answers;
};

class NotificationCommandsTest : public ::testing::Test {
protected:
    // Runs once before any test of the suite; the last argument overwrites any session bus address
    // already in the environment.
    static void SetUpTestSuite() {
        g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", TRUE);
    }

    // Each test gets its own Application with the notification plug-in set up;
    // AnswersAndArgumentErrors and ARefusedRegistrationChangesNoActionType read the plug-in's
    // state through app.
    NotificationCommandsTest() {
        EmbeddedContext context;
        context.config.product_name = "Pelorin";
        app = std::make_shared<Application>(std::move(context), "key", "",
                                            std::vector<std::string>{});
        EXPECT_TRUE(make_notification_setup()(*app));
    }

    // Runs one command; whether the set knows it, and the answer.
    std::pair<bool, std::string> call(const std::string& command, const char* args) {
        auto responder = std::make_shared<RecordingResponder>();
        // The command key joins the plug-in prefix and the command name with "|"; args is parsed
        // from text, so every case row must be valid JSON.
        Invocation invocation{.command_key = "plugin:notification|" + command,
                              .command = command,
                              .args = json::parse(args),
                              .raw_body = std::nullopt,
                              .headers = {},
                              .caller = {},
                              .responder = responder};
        // An unknown command returns false without answering, so no wait follows and the answer is
        // left empty.
        bool known = handler(*app, invocation);
        return {known, known ? responder->wait() : std::string()};
    }

    std::shared_ptr<Application> app;
    CommandHandler handler = make_notification_command_set().handler;
};

// Each name listed is refused by the handler, including near misses of real commands such as
// "notify" spelt with a capital N and "request_permissions" in the plural.
TEST_F(NotificationCommandsTest, OnlySevenCommandsExist) {
    for (const char* command : {"batch", "cancel", "check_permissions", "create_channel",
                                "delete_channel", "get_active", "get_pending", "list_channels",
                                "permission_state", "show", "request_permissions", "Notify"}) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(call(command, "{}").first);
    }
}

// Rejections carry the error as a JSON string, so the expected text is the dumped message in
// quotes with inner quotes escaped. Every message names the argument and the command and then
// gives the reason; a null "notifications" is answered like an absent one.
TEST_F(NotificationCommandsTest, AnswersAndArgumentErrors) {
    struct Row {
        const char* command;
        const char* args;
        const char* answer;
    };
    constexpr std::array<Row, 14> rows = {{
        {"request_permission", "{}", "resolved \"granted\""},
        {"is_permission_granted", "{}", "resolved true"},
        {"notify", R"({"options": {"title": "Hello"}})", "resolved null"},
        {"notify", "{}",
         R"(rejected "invalid args `options` for command `notify`: command notify missing required key options")"},
        {"notify", R"({"options": {"title": 5}})",
         R"(rejected "invalid args `options` for command `notify`: invalid type: integer `5`, expected a string")"},
        {"register_action_types",
         R"({"types": [{"id": "t", "actions": [{"id": "a", "title": "A"}]}]})", "resolved null"},
        {"register_action_types", R"({"types": [{"actions": []}]})",
         R"(rejected "invalid args `types` for command `register_action_types`: missing field `id`")"},
        {"remove_active", "{}", "resolved null"},
        {"remove_active", R"({"notifications": null})", "resolved null"},
        {"remove_active", R"({"notifications": [{"id": 1}]})", "resolved null"},
        {"remove_active", R"({"notifications": [{"id": "1"}]})",
         R"(rejected "invalid args `notifications` for command `remove_active`: invalid type: string \"1\", expected i32")"},
        {"remove_listener", R"({"event": "actionPerformed", "channelId": 4})", "resolved null"},
        {"remove_listener", R"({"event": "actionPerformed"})",
         R"(rejected "invalid args `channelId` for command `remove_listener`: command remove_listener missing required key channelId")"},
        {"register_listener", R"({"event": "actionPerformed", "handler": "nonsense"})",
         R"(rejected "invalid args `handler` for command `register_listener`: invalid channel string")"},
    }};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " " + row.args);
        auto [known, answer] = call(row.command, row.args);
        EXPECT_TRUE(known);
        EXPECT_EQ(answer, row.answer);
    }
}

// compose only lists actions while an "actionPerformed" listener exists, so one is added first;
// without it both outcomes would give an empty list and the test could not tell them apart.
TEST_F(NotificationCommandsTest, ARefusedRegistrationChangesNoActionType) {
    auto plugin = app->state<NotificationPlugin>();
    ASSERT_TRUE(plugin);
    plugin->add_listener({.event = "actionPerformed", .channel_id = 1, .send = [](const json&) {}});
    ASSERT_EQ(call("register_action_types",
                   R"({"types": [{"id": "t", "actions": [{"id": "a", "title": "A"}]}]})")
                  .second,
              "resolved null");
    // The second type of this list is bad: the first one of it must not replace "t".
    auto refused =
        call("register_action_types",
             R"({"types": [{"id": "t", "actions": []}, {"id": "u", "actions": "none"}]})");
    // The second type's actions are a string, not a list, so the whole batch is refused.
    EXPECT_NE(refused.second.find("rejected"), std::string::npos);
    auto options = ArgDecoder<NotificationOptions>::decode(json::parse(R"({"actionTypeId": "t"})"));
    ASSERT_TRUE(options);
    // Still "a", "A" and the default pair: had the first type of the refused batch replaced "t",
    // only {"default", ""} would remain.
    EXPECT_EQ(plugin->compose(*options).actions,
              (std::vector<std::string>{"a", "A", "default", ""}));
}

}  // namespace
}  // namespace pelorin::commands
