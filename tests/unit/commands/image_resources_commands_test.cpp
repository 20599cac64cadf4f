// The image and resources sets as the bridge calls them, without a window: the answers
// that need no web view, and close reaching the application's own table. The web
// view's and the window's tables are exercised end to end (tests/integration/core_sets).
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/application.h"
#include "commands/image_commands.h"
#include "commands/resources_commands.h"

namespace pelorin::commands {
namespace {

using nlohmann::json;

// Errors come back as "error: " followed by the message, so an error can never be taken for a
// success reply that happens to be a JSON string.
class CommandsWithoutWindow : public ::testing::Test {
protected:
    CommandsWithoutWindow()
        : m_app(std::make_shared<Application>(EmbeddedContext{}, "key", "",
                                              std::vector<std::string>{})) {}

    // The answer of a bridge row: its JSON, or "error: " and the text.
    std::string call(const CommandTable& table, const std::string& command, json args) {
        const CommandRow* row = table.find(command);
        if (row == nullptr) {
            return "no row";
        }
        Invocation invocation;
        invocation.command = command;
        invocation.args = std::move(args);
        invocation.caller = CallerInfo{"main", "main", "https://app.example/"};
        Result<Reply> reply = row->body(*m_app, invocation);
        if (!reply) {
            return "error: " + reply.error().message;
        }
        return std::get<json>(*reply).dump();
    }

    std::shared_ptr<Application> m_app;
};

// from_bytes and from_path give their fixed unsupported errors whatever the arguments are. This
// covers an empty object, wrong member types and even an array, so the answer does not depend on
// the input.
TEST_F(CommandsWithoutWindow, FromBytesAndFromPathFailTheSameForEveryInput) {
    const CommandTable table = make_image_commands();
    const std::array inputs{json::object(), json::parse(R"({"bytes": [137, 80, 78, 71]})"),
                            json::parse(R"({"path": "/usr/share/icons/a.png"})"),
                            json::parse(R"({"bytes": "x"})"), json::array()};
    for (const json& input : inputs) {
        SCOPED_TRACE(input.dump());
        EXPECT_EQ(call(table, "from_bytes", input),
                  "error: " + std::string(image_from_bytes_unsupported));
        EXPECT_EQ(call(table, "from_path", input),
                  "error: " + std::string(image_from_path_unsupported));
    }
}

// The on_close calls are counted through a reference to an int owned by the test, so the test can
// see how often close reached the resource. That int must outlive every call to on_close.
class CountsCloses : public Resource {
public:
    explicit CountsCloses(int& closes) : m_closes(closes) {}
    void on_close() override { ++m_closes; }

private:
    int& m_closes;
};

// close on a live rid answers null, calls on_close once and empties the table. A second close of
// the same rid is refused as invalid without another on_close. A missing rid and 4294967296, one
// past the u32 maximum, both fail argument decoding before any lookup.
TEST_F(CommandsWithoutWindow, CloseReachesTheApplicationsTableOnce) {
    int closes = 0;
    const ResourceId rid = m_app->resources().add(std::make_shared<CountsCloses>(closes));
    const CommandTable table = make_resources_commands();
    EXPECT_EQ(call(table, "close", {{"rid", rid}}), "null");
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(m_app->resources().size(), 0u);
    const std::string invalid = "error: The resource id " + std::to_string(rid) + " is invalid.";
    EXPECT_EQ(call(table, "close", {{"rid", rid}}), invalid);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(
        call(table, "close", json::object()),
        "error: invalid args `rid` for command `close`: command close missing required key rid");
    EXPECT_EQ(call(table, "close", json::parse(R"({"rid": 4294967296})")),
              "error: invalid args `rid` for command `close`: invalid value: integer `4294967296`, "
              "expected u32");
}

// new with a valid one-pixel image and size with rid 1 both answer webview not found. Both go to
// the caller's web view, which does not exist without a window, so no image is made.
TEST_F(CommandsWithoutWindow, AnImageOfAWebViewThatIsGoneIsNotMade) {
    const CommandTable table = make_image_commands();
    EXPECT_EQ(call(table, "new", json::parse(R"({"rgba": [1, 2, 3, 4], "width": 1, "height": 1})")),
              "error: webview not found");
    EXPECT_EQ(call(table, "size", json::parse(R"({"rid": 1})")), "error: webview not found");
}

}  // namespace
}  // namespace pelorin::commands
