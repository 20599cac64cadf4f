// Which addresses the main window keeps, and what happens to the others.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <optional>
#include <set>
#include <string>

#include "recording_launchers.h"
#include "shell/launch_gate.h"
#include "shell/navigation_policy.h"

namespace pelorin {
namespace {

using namespace std::chrono_literals;

// Every address in these tables must parse, and a failure is recorded together with the text that
// failed.
url::Url parse(std::string_view text) {
    auto parsed = url::Url::parse(text);
    EXPECT_TRUE(parsed) << text;
    return *parsed;
}

struct InternalCase {
    const char* address;
    bool internal;
};

// Internal means the same scheme, host and port as the app once the parser has normalised case,
// default port and dot segments. User info, query and fragment play no part, and a trailing dot in
// the host makes it another host. The sign-in path, exactly /desktop-login or anything below it,
// is external; it is compared on the undecoded path and with case. about:, blob: and data: are
// internal whatever origin a blob names, and other schemes are external. Each row also checks that
// decide_navigation gives load for internal addresses and open_externally for the rest.
TEST(IsInternalUrl, OwnOriginExceptSignInAndPageMadeSchemes) {
    const auto app = parse("https://app.pelorin.nl");
    const std::array<InternalCase, 33> cases{{
        {"https://app.pelorin.nl", true},
        {"https://app.pelorin.nl/", true},
        {"https://app.pelorin.nl/inbox?x=1#top", true},
        {"https://app.pelorin.nl:443/inbox", true},  // default port written out
        {"HTTPS://APP.Pelorin.NL/x", true},          // the parser lower-cases
        {"https://user:pw@app.pelorin.nl/", true},   // credentials are not in the origin
        {"https://app.pelorin.nl./", false},         // a different host to the origin
        {"https://app.pelorin.nl:8443/", false},
        {"http://app.pelorin.nl/", false},
        {"wss://app.pelorin.nl/", false},
        {"https://sub.app.pelorin.nl/", false},
        {"https://pelorin.nl/", false},
        {"https://other.pelorin.test/", false},
        {"https://app.pelorin.nl/desktop-login", false},
        {"https://app.pelorin.nl/desktop-login/", false},
        {"https://app.pelorin.nl/desktop-login/callback?code=1", false},
        {"https://app.pelorin.nl/desktop-loginx", false},
        {"https://app.pelorin.nl/desktop-login?next=/", false},
        {"https://app.pelorin.nl/Desktop-login", true},
        {"https://app.pelorin.nl/x/desktop-login", true},
        {"https://app.pelorin.nl/desktop-logi", true},
        {"https://app.pelorin.nl/%64esktop-login", true},   // not decoded: another path
        {"https://app.pelorin.nl/./desktop-login", false},  // dot segments are resolved
        {"about:blank", true},
        {"about:srcdoc", true},
        {"blob:https://app.pelorin.nl/0b7c2d7e-2f3e-4d0b-9f43-4b7a2f8f7b11", true},
        {"blob:https://other.pelorin.test/0b7c2d7e", true},
        {"data:text/html,<p>hi</p>", true},
        {"file:///home/u/x.pdf", false},
        {"mailto:someone@pelorin.nl", false},
        {"tel:+31201234567", false},
        {"javascript:alert(1)", false},
        {"ftp://app.pelorin.nl/", false},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(is_internal_url(parse(c.address), app), c.internal);
        EXPECT_EQ(decide_navigation(parse(c.address), app),
                  c.internal ? NavigationDecision::load : NavigationDecision::open_externally);
    }
}

// With a non-default port the port must match, a numeric address for the same machine counts as
// another host, and the sign-in exclusion still holds.
TEST(IsInternalUrl, AnAppAddressWithAPortComparesThePort) {
    const auto app = parse("https://localhost:18443");
    const std::array<InternalCase, 4> cases{{
        {"https://localhost:18443/x", true},
        {"https://localhost/x", false},
        {"https://127.0.0.1:18443/x", false},
        {"https://localhost:18443/desktop-login", false},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(is_internal_url(parse(c.address), app), c.internal);
    }
}

// Called with one argument, is_internal_url treats the compiled-in address as internal and its
// sign-in path as external.
TEST(AppAddress, IsTheCompiledInAddress) {
    EXPECT_EQ(app_address(), parse(PELORIN_APP_URL));
    EXPECT_TRUE(is_internal_url(parse(PELORIN_APP_URL)));
    EXPECT_FALSE(is_internal_url(parse(std::string(PELORIN_APP_URL) + "/desktop-login")));
}

// EXPECT_DEATH runs the call in a child process and matches its stderr against an anchored
// pattern, so the program must print exactly this one line. A space in the host is enough to make
// parsing fail.
TEST(AppAddressDeathTest, AnAddressThatDoesNotParseStopsTheProgram) {
    EXPECT_DEATH((void)parse_app_address("not an address"), "^APP is a URL\n$");
    EXPECT_DEATH((void)parse_app_address("https://exa mple.nl"), "^APP is a URL\n$");
}

// handle_navigation hands external addresses to the real launcher chain; a recording
// xdg-open is the only program on PATH.
class HandleNavigation : public ::testing::Test {
protected:
    // PATH is swapped for the launchers' bin folder, so only the recording xdg-open can be found.
    // The old value is kept as an optional, so a PATH that was unset is unset again.
    void SetUp() override {
        m_launchers.add("xdg-open", 0);
        if (const char* path = getenv("PATH")) {
            m_old_path = path;
        }
        setenv("PATH", m_launchers.bin_dir().c_str(), 1);
    }
    void TearDown() override {
        if (m_old_path) {
            setenv("PATH", m_old_path->c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }

    test_support::RecordingLaunchers m_launchers;
    std::optional<std::string> m_old_path;
};

// A true result means the web view goes on loading. Internal addresses launch nothing, even
// without a gesture.
TEST_F(HandleNavigation, InternalAddressLoadsAndStartsNothing) {
    EXPECT_TRUE(handle_navigation(parse(std::string(PELORIN_APP_URL) + "/inbox"), false));
    EXPECT_TRUE(handle_navigation(parse("about:blank"), false));
    EXPECT_TRUE(m_launchers.calls().empty());
}

// The launcher receives the parsed URL serialised again, not the typed text. The scheme and host
// are lower-cased, the default port is dropped, the space and the quote are percent-encoded and
// dot segments are resolved. The third row resolves to the sign-in path and is therefore external.
// Rows that are internal for this build are skipped, which is why expected_calls counts only the
// launches actually asked for.
TEST_F(HandleNavigation, ExternalAddressIsCancelledAndOpenedAsSerialised) {
    struct Case {
        const char* written;
        const char* handed_over;
    };
    const std::array<Case, 3> cases{{
        {"HTTPS://Other.Pelorin.TEST:443/a b?q=\"x\"#f",
         "https://other.pelorin.test/a%20b?q=%22x%22#f"},
        {"mailto:someone@pelorin.nl?subject=hi there",
         "mailto:someone@pelorin.nl?subject=hi%20there"},
        {"https://app.pelorin.nl/desktop-login/../desktop-login",
         "https://app.pelorin.nl/desktop-login"},
    }};
    std::size_t expected_calls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        auto address = parse(c.written);
        if (is_internal_url(address)) {
            continue;  // a build whose own address is one of these
        }
        EXPECT_FALSE(handle_navigation(address, true));
        // The launcher may still run after the settle time: wait for its record.
        const auto calls = m_launchers.wait_for_calls(expected_calls + 1);
        ASSERT_EQ(calls.size(), ++expected_calls);
        EXPECT_EQ(calls.back().args, std::vector<std::string>{c.handed_over});
    }
}

// With PATH on a folder that has no xdg-open, the launch cannot start, yet the navigation is still
// cancelled rather than loaded.
TEST_F(HandleNavigation, NoLauncherStillCancels) {
    setenv("PATH", (m_launchers.root() / "empty").c_str(), 1);
    EXPECT_FALSE(handle_navigation(parse("https://other.pelorin.test/"), true));
}

// The only test of this program that navigates without a gesture, so the process's
// gate is fresh here.
TEST_F(HandleNavigation, WithoutAGestureAFewAreOpenedAndTheRestDroppedWithALine) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(
            handle_navigation(parse("https://other.pelorin.test/" + std::to_string(i)), false));
    }
    // The user's own click still goes.
    EXPECT_FALSE(handle_navigation(parse("https://other.pelorin.test/clicked"), true));
    const std::string errors = testing::internal::GetCapturedStderr();
    // The expected counts follow LaunchGate's default burst rather than a fixed number. The first
    // burst addresses and the clicked one are launched, and each later one gives exactly one
    // stderr line, in order.
    const auto burst = LaunchGate::Limits{}.burst;
    const auto calls = m_launchers.wait_for_calls(burst + 1);
    // The launchers run side by side: their records come in any order.
    std::set<std::string> opened;
    for (const auto& call : calls) {
        opened.insert(call.args.at(0));
    }
    std::set<std::string> expected_opened{"https://other.pelorin.test/clicked"};
    for (unsigned i = 0; i < burst; ++i) {
        expected_opened.insert("https://other.pelorin.test/" + std::to_string(i));
    }
    EXPECT_EQ(calls.size(), burst + 1);
    EXPECT_EQ(opened, expected_opened);
    std::string expected;
    for (unsigned i = burst; i < 10; ++i) {
        expected += "not started without a user action: https://other.pelorin.test/" +
                    std::to_string(i) + "\n";
    }
    EXPECT_EQ(errors, expected);
}

}  // namespace
}  // namespace pelorin
