// The opener chain against real processes: stand-in launcher scripts on a PATH that
// holds nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "desktop/launcher.h"
#include "recording_launchers.h"

namespace pelorin::desktop {
namespace {

using namespace std::chrono_literals;
using test_support::RecordingLaunchers;

std::vector<Launcher> chain() {
    const auto& chain = opener_chain();
    return {chain.begin(), chain.end()};
}

Environment path_only(const RecordingLaunchers& launchers) {
    return Environment::from({{"PATH", launchers.bin_dir().string()}});
}

// For cases where a stand-in launcher must be seen to fail: a loaded machine can take
// longer than the real settle time just to start a shell script, which would then
// count as "still running" and end the search early.
constexpr LaunchTiming patient{.settle = 60s};

TEST(OpenerChain, OrderAndArgumentsAreTheDesktopConventions) {
    std::vector<std::vector<std::string>> got;
    for (const auto& launcher : opener_chain()) {
        std::vector<std::string> row{std::string(launcher.program)};
        row.insert(row.end(), launcher.leading_args.begin(), launcher.leading_args.end());
        got.push_back(row);
    }
    const std::vector<std::vector<std::string>> expected{
        {"xdg-open"},        {"gio", "open"},     {"gnome-open"},
        {"kde-open6", "--"}, {"kde-open5", "--"}, {"kde-open", "--"},
    };
    EXPECT_EQ(got, expected);
}

struct Installed {
    const char* program;
    int status;
};

struct ChainCase {
    const char* name;
    std::vector<Installed> installed;  // every other launcher is missing
    bool succeeds;
    std::vector<std::vector<std::string>> calls;  // program, then its arguments
    const char* error;                            // when it fails
};

TEST(OpenWithLaunchers, FirstLauncherThatWorksWins) {
    const std::string target = "https://other.pelorin.test/a b?c=\"d\"&e='f'";
    const std::vector<ChainCase> cases{
        {"the first works", {{"xdg-open", 0}, {"gio", 0}}, true, {{"xdg-open", target}}, ""},
        {"a missing launcher gives way", {{"gio", 0}}, true, {{"gio", "open", target}}, ""},
        {"failures give way until one works",
         {{"xdg-open", 1}, {"gio", 2}, {"kde-open6", 0}, {"kde-open", 0}},
         true,
         {{"xdg-open", target}, {"gio", "open", target}, {"kde-open6", "--", target}},
         ""},
        {"every launcher fails: the last failure",
         {{"xdg-open", 4}, {"kde-open5", 5}, {"kde-open", 3}},
         false,
         {{"xdg-open", target}, {"kde-open5", "--", target}, {"kde-open", "--", target}},
         "OS command `kde-open` failed: exit status: 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLaunchers launchers;
        for (const auto& installed : c.installed) {
            launchers.add(installed.program, installed.status);
        }
        const auto result = open_with_launchers(target, chain(), path_only(launchers), patient);
        EXPECT_EQ(result.has_value(), c.succeeds);
        if (!c.succeeds && !result) {
            EXPECT_EQ(result.error().message, c.error);
        }
        std::vector<std::vector<std::string>> calls;
        // A launcher that outlives the settle time is left running: wait for its record.
        for (const auto& call : launchers.wait_for_calls(c.calls.size())) {
            std::vector<std::string> row{call.program};
            row.insert(row.end(), call.args.begin(), call.args.end());
            calls.push_back(row);
        }
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(OpenWithLaunchers, NoLauncherInstalledFailsWithTheStartError) {
    RecordingLaunchers launchers;
    const auto result = open_with_launchers("/tmp/x.pdf", chain(), path_only(launchers));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("failed to start `kde-open`: "))
        << result.error().message;
}

TEST(OpenWithLaunchers, LauncherStillRunningAfterTheSettleTimeHasTheJob) {
    RecordingLaunchers launchers;
    launchers.add("xdg-open", 0, 30s);
    launchers.add("gio", 0);
    const auto started = std::chrono::steady_clock::now();
    const auto result = open_with_launchers("/tmp/x.pdf", chain(), path_only(launchers));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(result);
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 20s);  // not the launcher's 30 s
    const auto calls = launchers.wait_for_calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, "xdg-open");
}

TEST(OpenWithLaunchers, FailureAfterTheSettleTimeIsNotSeen) {
    RecordingLaunchers launchers;
    launchers.add("xdg-open", 1, 600ms);
    launchers.add("gio", 0);
    EXPECT_TRUE(open_with_launchers("x", chain(), path_only(launchers)));
    const auto calls = launchers.wait_for_calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, "xdg-open");
}

TEST(OpenWithLaunchers, EachLauncherLeadsANewSession) {
    RecordingLaunchers launchers;
    launchers.add("xdg-open", 1);
    launchers.add("gio", 0);
    ASSERT_TRUE(open_with_launchers("x", chain(), path_only(launchers), patient));
    const auto calls = launchers.wait_for_calls(2);
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        SCOPED_TRACE(call.program);
        EXPECT_EQ(call.session, call.pid);
        EXPECT_NE(call.session, getsid(0));
    }
}

TEST(OpenWithLaunchers, TargetThatLooksLikeAnOptionStaysOneArgument) {
    RecordingLaunchers launchers;
    launchers.add("kde-open6", 0);
    ASSERT_TRUE(open_with_launchers("--help me", chain(), path_only(launchers)));
    const auto calls = launchers.wait_for_calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"--", "--help me"}));
}

TEST(OpenUrlInBrowser, UsesThisProcesssPath) {
    RecordingLaunchers launchers;
    launchers.add("xdg-open", 0);
    const std::optional<std::string> old_path =
        getenv("PATH") != nullptr ? std::optional<std::string>(getenv("PATH")) : std::nullopt;
    setenv("PATH", launchers.bin_dir().c_str(), 1);
    const auto url_result = open_url_in_browser("https://other.pelorin.test/");
    const auto path_result = open_path_with_default_app("/tmp/report.pdf");
    if (old_path) {
        setenv("PATH", old_path->c_str(), 1);
    }
    EXPECT_TRUE(url_result);
    EXPECT_TRUE(path_result);
    const auto calls = launchers.wait_for_calls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>{"https://other.pelorin.test/"});
    EXPECT_EQ(calls[1].args, std::vector<std::string>{"/tmp/report.pdf"});
}

}  // namespace
}  // namespace pelorin::desktop
