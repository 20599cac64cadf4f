// The opener chain against real processes: stand-in launcher scripts on a PATH that
// holds nothing else.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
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

// The search's outcome, running the default main context (on which the search goes on)
// until it is there.
Status search(std::string_view target, const Environment& env, LaunchTiming timing = {}) {
    // Stays empty until the search's callback fires. The loop blocks in each iteration until some
    // event arrives, so a search that never calls back hangs the test rather than timing out.
    std::optional<Status> outcome;
    open_with_launchers(target, chain(), env, timing, [&](Status s) { outcome = std::move(s); });
    while (!outcome) {
        g_main_context_iteration(nullptr, TRUE);
    }
    return *outcome;
}

// Runs the default main context until `done` holds, for at most `limit`.
template <class Predicate>
bool iterate_until(Predicate done, std::chrono::milliseconds limit = 20s) {
    // Iterates without blocking and sleeps 5 ms between checks so the deadline is looked at
    // regularly. The final `done()` is evaluated again so that a condition that came true right at
    // the deadline still counts.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// The chain is expected to run from xdg-open to kde-open in this order. gio gets its `open`
// subcommand, and each KDE opener gets `--` so that a target starting with a dash is not read as
// an option.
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

// One row of the table: which launchers exist, whether the search should succeed, and every
// launcher call expected, in the order made.
struct ChainCase {
    const char* name;
    std::vector<Installed> installed;  // every other launcher is missing
    bool succeeds;
    std::vector<std::vector<std::string>> calls;  // program, then its arguments
    const char* error;                            // when it fails
};

TEST(OpenWithLaunchers, FirstLauncherThatWorksWins) {
    // The spaces, quotes, `?` and `&` check that the target reaches each launcher as one argument,
    // byte for byte, with no shell quoting in between.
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
    // In "failures give way", kde-open6 exits 0 and ends the search, so the installed kde-open is
    // never called, while the missing gnome-open and kde-open5 are skipped without a record. In
    // "every launcher fails", the missing gio, gnome-open and kde-open6 are skipped, and the
    // reported error is the failure of the last launcher tried, kde-open with status 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLaunchers launchers;
        for (const auto& installed : c.installed) {
            launchers.add(installed.program, installed.status);
        }
        // The patient timing keeps a slow script start from counting as "still running", which
        // would make a failing launcher look like a success.
        const auto result = search(target, path_only(launchers), patient);
        EXPECT_EQ(result.has_value(), c.succeeds);
        // The message is compared only when failure was both expected and got. A wrong outcome is
        // already reported by the check above.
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

// With an empty PATH every launcher fails to start. The error comes from the last launcher in the
// chain, kde-open, because each earlier start failure gave way to the next.
TEST(OpenWithLaunchers, NoLauncherInstalledFailsWithTheStartError) {
    RecordingLaunchers launchers;
    const auto result = search("/tmp/x.pdf", path_only(launchers));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("failed to start `kde-open`: "))
        << result.error().message;
}

TEST(OpenWithLaunchers, LauncherStillRunningAfterTheSettleTimeHasTheJob) {
    RecordingLaunchers launchers;
    // xdg-open stays alive for 30 s. The search must report success once the settle time passes,
    // and gio is never tried. The 250 ms lower bound shows that the search waited out the default
    // settle time rather than deciding at once.
    launchers.add("xdg-open", 0, 30s);
    launchers.add("gio", 0);
    const auto started = std::chrono::steady_clock::now();
    const auto result = search("/tmp/x.pdf", path_only(launchers));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(result);
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 20s);  // not the launcher's 30 s
    const auto calls = launchers.wait_for_calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, "xdg-open");
}

TEST(OpenWithLaunchers, FailureAfterTheSettleTimeIsNotSeenAndTheLauncherIsReaped) {
    RecordingLaunchers launchers;
    // The exit with status 1 comes at 600 ms, after the default settle time, so success has
    // already been reported and gio is never called.
    launchers.add("xdg-open", 1, 600ms);
    launchers.add("gio", 0);
    EXPECT_TRUE(search("x", path_only(launchers)));
    const auto calls = launchers.wait_for_calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, "xdg-open");
    // Once it has ended, the main loop's watch reaps it: no zombie is left.
    EXPECT_TRUE(iterate_until([&] { return kill(calls[0].pid, 0) == -1 && errno == ESRCH; }))
        << "launcher " << calls[0].pid << " left unreaped";
}

TEST(OpenWithLaunchers, ReturnsAtOnceAndDecidesOnTheMainLoop) {
    RecordingLaunchers launchers;
    launchers.add("xdg-open", 1, 300ms);
    launchers.add("gio", 0);
    // All 20 searches are started back to back on one main context. Each xdg-open fails after 300
    // ms, well inside the 60 s patient settle, so every search must move on to gio. That makes 40
    // calls in total, 20 of them to gio.
    constexpr int kSearches = 20;
    int done = 0;
    int succeeded = 0;
    for (int i = 0; i < kSearches; ++i) {
        open_with_launchers("x", chain(), path_only(launchers), patient, [&](Status s) {
            ++done;
            succeeded += s.has_value() ? 1 : 0;
        });
    }
    // Every search has started its first launcher, and none has waited for it.
    EXPECT_EQ(done, 0);
    EXPECT_EQ(launchers.wait_for_calls(kSearches).size(), static_cast<std::size_t>(kSearches));
    ASSERT_TRUE(iterate_until([&] { return done == kSearches; }, 60s));
    EXPECT_EQ(succeeded, kSearches);
    const auto calls = launchers.wait_for_calls(2 * kSearches);
    EXPECT_EQ(std::ranges::count(calls, std::string("gio"), &test_support::LauncherCall::program),
              kSearches);
}

// A session id equal to the launcher's own pid means the launcher was made a session leader. It
// differs from the test process's session, so the launcher is cut off from the test's session.
TEST(OpenWithLaunchers, EachLauncherLeadsANewSession) {
    RecordingLaunchers launchers;
    launchers.add("xdg-open", 1);
    launchers.add("gio", 0);
    ASSERT_TRUE(search("x", path_only(launchers), patient));
    const auto calls = launchers.wait_for_calls(2);
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        SCOPED_TRACE(call.program);
        EXPECT_EQ(call.session, call.pid);
        EXPECT_NE(call.session, getsid(0));
    }
}

// Only kde-open6 is installed, so the target comes after its `--` and reaches it as the single
// argument "--help me".
TEST(OpenWithLaunchers, TargetThatLooksLikeAnOptionStaysOneArgument) {
    RecordingLaunchers launchers;
    launchers.add("kde-open6", 0);
    ASSERT_TRUE(search("--help me", path_only(launchers)));
    const auto calls = launchers.wait_for_calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"--", "--help me"}));
}

// PATH is put back before the main loop runs. Success therefore shows that both calls resolved
// xdg-open from the PATH in force when they were made.
TEST(OpenUrlInBrowser, UsesThisProcesssPath) {
    RecordingLaunchers launchers;
    launchers.add("xdg-open", 0);
    const std::optional<std::string> old_path =
        getenv("PATH") != nullptr ? std::optional<std::string>(getenv("PATH")) : std::nullopt;
    setenv("PATH", launchers.bin_dir().c_str(), 1);
    std::optional<Status> url_result;
    std::optional<Status> path_result;
    open_url_in_browser("https://other.pelorin.test/", [&](Status s) { url_result = s; });
    open_path_with_default_app("/tmp/report.pdf", [&](Status s) { path_result = s; });
    if (old_path) {
        setenv("PATH", old_path->c_str(), 1);
    }
    ASSERT_TRUE(iterate_until([&] { return url_result && path_result; }));
    EXPECT_TRUE(*url_result);
    EXPECT_TRUE(*path_result);
    // The two launchers run side by side: their records come in either order.
    std::vector<std::vector<std::string>> args;
    for (const auto& call : launchers.wait_for_calls(2)) {
        args.push_back(call.args);
    }
    std::ranges::sort(args);
    // xdg-open takes no leading arguments, so each record holds only its target.
    EXPECT_EQ(args, (std::vector<std::vector<std::string>>{{"/tmp/report.pdf"},
                                                           {"https://other.pelorin.test/"}}));
}

}  // namespace
}  // namespace pelorin::desktop
