// The single instance on a private session bus (dbus-daemon started by each test and
// stopped by its process id): claiming, forwarding within one process and between two
// real processes, the link road as far as the desktop side goes, and the outcomes
// without a bus.
#include <errno.h>  // program_invocation_short_name
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/single_instance.h"
#include "test_support.h"

namespace pelorin::links_test {
namespace {

using desktop::claim_single_instance;
using desktop::Environment;
using desktop::ForwardedToRunningInstance;
using desktop::NoSingleInstanceService;
using desktop::SecondInstanceCall;
using desktop::ServingInstance;
using desktop::SingleInstanceClaim;
using nlohmann::json;

// Path of the helper program that the two-process tests start. It reports its claim and what
// reaches it as lines on standard output, which ChildProcess reads.
const std::string kDriver = PELORIN_BINARY_DIR "/tests/integration/links/links_instance_driver";

// Collects the calls that reach a serving instance.
struct Calls {
    // The handler runs while the test thread is blocked inside the second claim, so it runs on
    // another thread. The mutex guards received between that thread and snapshot.
    std::mutex mutex;
    std::vector<SecondInstanceCall> received;

    // The returned handler captures this, so a Calls must outlive the claim that holds the
    // handler. Each test declares its Calls before the claim, so the Calls is destroyed after it.
    desktop::SecondInstanceHandler handler() {
        return [this](const SecondInstanceCall& call) {
            std::lock_guard lock(mutex);
            received.push_back(call);
        };
    }
    // Returns a copy taken under the lock, so the caller can read it while further calls could
    // still arrive.
    std::vector<SecondInstanceCall> snapshot() {
        std::lock_guard lock(mutex);
        return received;
    }
};

// Reduces a claim to one word, or to the error text, so that a failed expectation prints something
// readable. Whatever is neither serving nor forwarded is the remaining alternative, reported as
// no-service.
std::string kind(const Result<SingleInstanceClaim>& claim) {
    if (!claim) {
        return "error: " + claim.error().message;
    }
    if (std::holds_alternative<ServingInstance>(*claim)) {
        return "serving";
    }
    if (std::holds_alternative<ForwardedToRunningInstance>(*claim)) {
        return "forwarded";
    }
    return "no-service";
}

// Asks the bus daemon directly for a name, with raw RequestName flags, and returns its reply code.
// In D-Bus, flag 2 asks to replace the owner and 4 not to queue; reply 1 means primary owner and 3
// that the name already exists. The check fails when no reply comes.
guint32 request_name(GDBusConnection* connection, const std::string& name, guint32 flags) {
    GVariantPtr reply(g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), flags), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    PELORIN_CHECK(reply != nullptr, "RequestName");
    guint32 outcome = 0;
    g_variant_get(reply.get(), "(u)", &outcome);
    return outcome;
}

class SingleInstance : public ::testing::Test {
protected:
    // Copies the process environment and points the session bus address at the private bus, so
    // claims made with it reach only that bus.
    Environment env_for(const PrivateBus& bus) const {
        auto env = Environment::current();
        env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
        return env;
    }

    PrivateBus m_bus;
    // Initialised from m_bus, which works only because m_bus is declared first and so is
    // constructed first.
    Environment m_env = env_for(m_bus);
};

TEST_F(SingleInstance, FirstClaimServesSecondForwardsArgvAndCwd) {
    Calls calls;
    // The first claim for an identifier takes the name and serves the given handler.
    auto first =
        claim_single_instance({"app.pelorin.desktop", {"/opt/p/p"}, calls.handler()}, m_env);
    ASSERT_EQ(kind(first), "serving");

    const std::vector<std::string> argv{"/opt/p/p", "pelorin://open/chat?id=7",
                                        "a\xff"
                                        "b"};
    // The second claim finds the name taken and forwards its argv, so its own handler is never
    // used and can be null. Its last argument holds a byte that is not valid UTF-8.
    auto second = claim_single_instance({"app.pelorin.desktop", argv, nullptr}, m_env);
    ASSERT_EQ(kind(second), "forwarded");

    const auto received = calls.snapshot();
    ASSERT_EQ(received.size(), 1u);
    // D-Bus strings must be valid UTF-8, so the invalid byte arrives as the replacement character
    // U+FFFD while the other bytes pass unchanged.
    EXPECT_EQ(received[0].argv, (std::vector<std::string>{"/opt/p/p", "pelorin://open/chat?id=7",
                                                          "a\xef\xbf\xbd"
                                                          "b"}));
    // The forwarded working directory is the caller's, here the test process's own.
    EXPECT_EQ(received[0].cwd, fs::current_path().string());
}

TEST_F(SingleInstance, ServesExactlyTheOneMethodUnderTheDerivedNames) {
    Calls calls;
    // The bus name is the identifier plus ".SingleInstance". The object path turns the dots into
    // slashes and the dash into an underscore, so "app.pe-lorin.desktop" gives
    // "/app/pe_lorin/desktop/SingleInstance".
    auto first = claim_single_instance({"app.pe-lorin.desktop", {"/p"}, calls.handler()}, m_env);
    ASSERT_EQ(kind(first), "serving");
    auto connection = test_support::connect_to_bus(m_bus.address());

    GVariantPtr reply(g_dbus_connection_call_sync(
        connection.get(), "app.pe-lorin.desktop.SingleInstance",
        "/app/pe_lorin/desktop/SingleInstance", "org.freedesktop.DBus.Introspectable", "Introspect",
        nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    ASSERT_NE(reply, nullptr);
    const gchar* xml = nullptr;
    g_variant_get(reply.get(), "(&s)", &xml);
    // GDBus info arrays end with a null, so the null at methods[1] below means exactly one method,
    // and the null at in_args[2] means exactly two arguments.
    GOwner<GDBusNodeInfo, g_dbus_node_info_unref> node(g_dbus_node_info_new_for_xml(xml, nullptr));
    ASSERT_NE(node, nullptr);
    GDBusInterfaceInfo* interface =
        g_dbus_node_info_lookup_interface(node.get(), "org.SingleInstance.DBus");
    ASSERT_NE(interface, nullptr);
    ASSERT_NE(interface->methods, nullptr);
    ASSERT_NE(interface->methods[0], nullptr);
    EXPECT_EQ(interface->methods[1], nullptr);
    const GDBusMethodInfo* method = interface->methods[0];
    EXPECT_STREQ(method->name, "ExecuteCallback");
    ASSERT_NE(method->in_args[0], nullptr);
    ASSERT_NE(method->in_args[1], nullptr);
    EXPECT_EQ(method->in_args[2], nullptr);
    EXPECT_STREQ(method->in_args[0]->name, "argv");
    EXPECT_STREQ(method->in_args[0]->signature, "as");
    EXPECT_STREQ(method->in_args[1]->name, "cwd");
    EXPECT_STREQ(method->in_args[1]->signature, "s");
    // An empty list may come as a null array or as an array holding only its terminator, so both
    // forms are accepted.
    EXPECT_TRUE(method->out_args == nullptr || method->out_args[0] == nullptr);
    EXPECT_EQ(interface->signals == nullptr || interface->signals[0] == nullptr, true);
    EXPECT_EQ(interface->properties == nullptr || interface->properties[0] == nullptr, true);

    // A call with the wrong arguments is refused by the bus layer and runs nothing.
    GError* raw = nullptr;
    // Sends one string where ExecuteCallback takes (as, s). GDBus rejects the call against the
    // introspection data, and no handler runs.
    GVariantPtr wrong(g_dbus_connection_call_sync(
        connection.get(), "app.pe-lorin.desktop.SingleInstance",
        "/app/pe_lorin/desktop/SingleInstance", "org.SingleInstance.DBus", "ExecuteCallback",
        g_variant_new("(s)", "x"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
    GErrorPtr error(raw);
    EXPECT_EQ(wrong, nullptr);
    EXPECT_TRUE(calls.snapshot().empty());

    // The owner does not allow replacement: "replace existing" without queueing fails.
    EXPECT_EQ(request_name(connection.get(), "app.pe-lorin.desktop.SingleInstance", 2 | 4), 3u);
}

TEST_F(SingleInstance, TheNameIsGivenUpWhenTheServiceEnds) {
    auto first = claim_single_instance({"app.pelorin.desktop", {"/p"}, nullptr}, m_env);
    ASSERT_EQ(kind(first), "serving");
    // Assigning an error destroys the ServingInstance held in first, which gives up the bus name.
    // The next claim therefore serves instead of forwarding.
    first = std::unexpected(Error{"gone"});
    auto again = claim_single_instance({"app.pelorin.desktop", {"/p"}, nullptr}, m_env);
    EXPECT_EQ(kind(again), "serving");
}

TEST_F(SingleInstance, AHandlerThatThrowsStillReleasesTheCaller) {
    auto first =
        claim_single_instance({"app.pelorin.desktop",
                               {"/p"},
                               [](const SecondInstanceCall&) { throw std::runtime_error("x"); }},
                              m_env);
    ASSERT_EQ(kind(first), "serving");
    // The failure report goes to stderr, which is captured from here until the read below.
    testing::internal::CaptureStderr();
    const auto forwarded =
        kind(claim_single_instance({"app.pelorin.desktop", {"/p"}, nullptr}, m_env));
    // The service answers only after its handler, so the report is written by now.
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(forwarded, "forwarded");
    // The report is prefixed with the short program name that errno.h's
    // program_invocation_short_name gives. The second launch still counts as forwarded.
    EXPECT_EQ(reported, std::string(program_invocation_short_name) +
                            ": handling a forwarded launch failed: x\n");
}

TEST_F(SingleInstance, AForwardToAnOwnerWithoutTheServiceFails) {
    auto squatter = test_support::connect_to_bus(m_bus.address());
    // A plain connection takes the name with flag 4 (do not queue) and gets reply 1, primary
    // owner. It exports no object, so the claim below forwards to an owner that cannot answer.
    ASSERT_EQ(request_name(squatter.get(), "app.pelorin.desktop.SingleInstance", 4), 1u);
    const auto claim = claim_single_instance({"app.pelorin.desktop", {"/p"}, nullptr}, m_env);
    ASSERT_FALSE(claim.has_value());
    EXPECT_TRUE(
        claim.error().message.starts_with("failed to forward arguments to the running instance: "))
        << claim.error().message;
    // The message carries the underlying bus error after the fixed prefix, which makes it longer
    // than kForwardFailed.
    EXPECT_GT(claim.error().message.size(), std::string_view(desktop::kForwardFailed).size());
}

TEST_F(SingleInstance, InvalidNamesAreErrors) {
    struct Row {
        std::string identifier;
        std::string outcome;
    };
    // An element of a well-known name may not start with a digit, be empty or hold a space, and
    // the whole name may not exceed 255 characters. 241 'a' plus ".SingleInstance" (15 characters)
    // makes 256 and fails. "a." plus 238 'b' plus 15 makes exactly 255 and is served.
    const std::array rows{
        Row{"9app.pelorin",
            "error: `9app.pelorin.SingleInstance` is not a valid D-Bus well-known name"},
        Row{"app..pelorin",
            "error: `app..pelorin.SingleInstance` is not a valid D-Bus well-known name"},
        Row{"app.pe lorin",
            "error: `app.pe lorin.SingleInstance` is not a valid D-Bus well-known name"},
        Row{std::string(241, 'a'), "error: `" + std::string(241, 'a') +
                                       ".SingleInstance` is not a valid D-Bus well-known name"},
        Row{"a." + std::string(238, 'b'), "serving"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.identifier);
        EXPECT_EQ(kind(claim_single_instance({row.identifier, {"/p"}, nullptr}, m_env)),
                  row.outcome);
    }
}

TEST(SingleInstanceWithoutBus, EveryLaunchRunsOnItsOwn) {
    TempFolder runtime;
    struct Row {
        const char* name;
        std::map<std::string, std::string, std::less<>> variables;
        bool address_usable;  // then the name is checked before connecting
    };
    // With a usable address but nothing listening, a good name gives no-service while a bad name
    // is reported as an error. An unusable or empty address gives no-service before the name is
    // looked at.
    const std::array rows{
        Row{"socket missing",
            {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "none")}},
            true},
        Row{"address unusable", {{"DBUS_SESSION_BUS_ADDRESS", "not an address"}}, false},
        Row{"address empty", {{"DBUS_SESSION_BUS_ADDRESS", ""}}, false},
        Row{"runtime folder without a bus", {{"XDG_RUNTIME_DIR", runtime.path()}}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Environment::from builds the environment from these variables alone, so the test
        // process's own bus address plays no part.
        const auto env = Environment::from(row.variables);
        EXPECT_EQ(kind(claim_single_instance({"app.pelorin.desktop", {"/p"}, nullptr}, env)),
                  "no-service");
        EXPECT_EQ(kind(claim_single_instance({"9bad", {"/p"}, nullptr}, env)),
                  row.address_usable
                      ? "error: `9bad.SingleInstance` is not a valid D-Bus well-known name"
                      : "no-service");
    }
}

TEST(SingleInstanceRuntimeDir, TheBusInTheRuntimeFolderIsFound) {
    TempFolder runtime;
    // The bus listens at "bus" inside the runtime folder and is not made the session bus of this
    // process, so only the XDG_RUNTIME_DIR lookup can find it.
    PrivateBus bus({.socket_path = runtime / "bus", .session_bus_of_process = false});
    const auto env = Environment::from({{"XDG_RUNTIME_DIR", runtime.path()}});
    auto first = claim_single_instance({"app.pelorin.desktop", {"/p"}, nullptr}, env);
    ASSERT_EQ(kind(first), "serving");
    EXPECT_EQ(kind(claim_single_instance({"app.pelorin.desktop", {"/p"}, nullptr}, env)),
              "forwarded");
}

// GDBus's default time-out is 25 seconds; the forward must wait longer than that.
TEST_F(SingleInstance, TheForwardWaitsForASlowInstance) {
    // The handler sleeps 27 s, two seconds past GDBus's default time-out.
    auto first =
        claim_single_instance({"app.pelorin.desktop",
                               {"/p"},
                               [](const SecondInstanceCall&) { std::this_thread::sleep_for(27s); }},
                              m_env);
    ASSERT_EQ(kind(first), "serving");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(kind(claim_single_instance({"app.pelorin.desktop", {"/p"}, nullptr}, m_env)),
              "forwarded");
    // An elapsed time of at least 26 s shows that the forward waited for the reply instead of
    // being cut off at 25 s.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 26s);
}

// Two real processes: the test driver plays the program's start-up.
class TwoProcesses : public SingleInstance {
protected:
    // Puts the driver path in front as argv[0] and expects the driver's first line to report
    // serving. The process keeps running for the caller.
    std::unique_ptr<ChildProcess> start_first(std::vector<std::string> args = {}) {
        args.insert(args.begin(), kDriver);
        auto first = std::make_unique<ChildProcess>(args, m_env.entries());
        EXPECT_EQ(first->next_line(), "claim: serving");
        return first;
    }

    // Runs a second launch to its end; returns its wait status.
    std::optional<int> second_launch(std::vector<std::string> args) {
        // The driver must report a forward. wait_exit then gives its status, which the tests
        // compare with 0, a normal exit with code zero.
        args.insert(args.begin(), kDriver);
        ChildProcess second(args, m_env.entries());
        EXPECT_EQ(second.next_line(), "claim: forwarded");
        return second.wait_exit();
    }
};

TEST_F(TwoProcesses, LinksOfASecondLaunchReachTheRunningInstance) {
    auto first = start_first();
    // Before any forward, the first instance reports that no link is current.
    ASSERT_EQ(first->lines_until("ready"), std::vector<std::string>{"current null"});

    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> seen;  // after the "call" line
    };
    // The rows run in order against one first instance, so rows without a link still show
    // "mailto:someone", the link left by the row before. A link is taken only as the sole
    // argument, with the scheme's capitals lowered. "--hidden", no argument and two arguments only
    // bring the window forward.
    const std::array rows{
        Row{"pelorin link",
            {"pelorin://open/chat?id=7"},
            {R"(event deep-link://new-url ["pelorin://open/chat?id=7"])",
             R"(event pelorin-link "pelorin://open/chat?id=7")", "window show+focus",
             "window show_main_window", R"(current ["pelorin://open/chat?id=7"])"}},
        Row{"capitals normalised",
            {"PELORIN://x"},
            {R"(event deep-link://new-url ["pelorin://x"])", R"(event pelorin-link "pelorin://x")",
             "window show+focus", "window show_main_window", R"(current ["pelorin://x"])"}},
        Row{"mailto accepted",
            {"mailto:someone"},
            {R"(event deep-link://new-url ["mailto:someone"])",
             R"(event pelorin-link "mailto:someone")", "window show+focus",
             "window show_main_window", R"(current ["mailto:someone"])"}},
        Row{"--hidden only brings the window forward",
            {"--hidden"},
            {"window show_main_window", R"(current ["mailto:someone"])"}},
        Row{"no argument", {}, {"window show_main_window", R"(current ["mailto:someone"])"}},
        Row{"two arguments",
            {"pelorin://a", "pelorin://b"},
            {"window show_main_window", R"(current ["mailto:someone"])"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(second_launch(row.args), 0);
        const auto call = first->next_line();
        ASSERT_TRUE(call.has_value());
        ASSERT_TRUE(call->starts_with("call "));
        // Skips "call " (5 characters). The rest is a JSON object holding argv and cwd.
        const auto forwarded = json::parse(call->substr(5));
        // The forwarded argv starts with the driver path, its argv[0], and continues with the
        // row's arguments.
        std::vector<std::string> expected_argv{kDriver};
        expected_argv.insert(expected_argv.end(), row.args.begin(), row.args.end());
        EXPECT_EQ(forwarded["argv"], json(expected_argv));
        EXPECT_EQ(forwarded["cwd"], fs::current_path().string());
        std::vector<std::string> seen;
        // Reads exactly as many lines as the row expects. "<nothing>" stands for a line that never
        // came, so a short output still compares instead of hanging.
        for (std::size_t i = 0; i < row.seen.size(); ++i) {
            seen.push_back(first->next_line().value_or("<nothing>"));
        }
        EXPECT_EQ(seen, row.seen);
    }
}

TEST_F(TwoProcesses, OnlyTheLaterOfTwoLinksIsCurrent) {
    auto first = start_first();
    ASSERT_TRUE(first->lines_until("ready").has_value());
    EXPECT_EQ(second_launch({"pelorin://first"}), 0);
    EXPECT_EQ(second_launch({"pelorin://second"}), 0);
    std::vector<std::string> links;
    std::string last_current;
    // Collects lines until none comes for 2 s. 19 is the length of "event pelorin-link " and 8 the
    // length of "current ".
    while (auto line = first->next_line(2s)) {
        if (line->starts_with("event pelorin-link ")) {
            links.push_back(line->substr(19));
        } else if (line->starts_with("current ")) {
            last_current = line->substr(8);
        }
    }
    EXPECT_EQ(links, (std::vector<std::string>{R"("pelorin://first")", R"("pelorin://second")"}));
    EXPECT_EQ(last_current, R"(["pelorin://second"])");
}

TEST_F(TwoProcesses, AFirstLaunchLinkIsOnlyCurrent) {
    auto first = start_first({"pelorin://a"});
    EXPECT_EQ(first->lines_until("ready"), std::vector<std::string>{R"(current ["pelorin://a"])"});
    // A link given to the first launch becomes current but raises no event, so nothing follows
    // "ready".
    EXPECT_EQ(first->next_line(500ms), std::nullopt);
}

TEST_F(TwoProcesses, WithoutABusEachLaunchRunsOnItsOwn) {
    auto env = m_env;
    // A socket path that cannot exist: both launches fail to reach a bus and each runs on its own.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    ChildProcess first({kDriver}, env.entries());
    ChildProcess second({kDriver, "pelorin://x"}, env.entries());
    EXPECT_EQ(first.next_line(), "claim: no-service");
    EXPECT_EQ(second.next_line(), "claim: no-service");
    EXPECT_EQ(second.lines_until("ready"), std::vector<std::string>{R"(current ["pelorin://x"])"});
    // The second launch keeps running instead of exiting, so both processes are terminated by
    // hand.
    EXPECT_EQ(second.wait_exit(200ms), std::nullopt);
    first.terminate();
    second.terminate();
}

TEST_F(TwoProcesses, AFailedForwardStopsTheSecondLaunch) {
    auto squatter = test_support::connect_to_bus(m_bus.address());
    // Takes the name without exporting the service, as in the single-process case.
    ASSERT_EQ(request_name(squatter.get(), "app.pelorin.desktop.SingleInstance", 4), 1u);
    ChildProcess second({kDriver, "pelorin://x"}, m_env.entries());
    const auto status = second.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    // The driver exits with 101 when forwarding fails, and prints no line at all, not even its
    // claim.
    EXPECT_EQ(WEXITSTATUS(*status), 101);
    EXPECT_EQ(second.next_line(), std::nullopt);
}

}  // namespace
}  // namespace pelorin::links_test
