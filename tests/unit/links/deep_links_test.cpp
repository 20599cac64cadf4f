/*
 * Tests how deep links are read from settings, taken from a command line, announced and relayed to
 * the page. Settings parsed by read_desktop_link_settings feed a LinkState together with an event
 * emitter, and handle_link_arguments makes an accepted link current and announces it.
 * relay_deep_links instead takes a JSON array from the page, emits each link and then brings the
 * window forward. Recorder captures the emissions so each case can compare them.
 */
#include <errno.h>  // program_invocation_short_name
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "links/deep_links.h"

namespace pelorin::links {
namespace {

using nlohmann::json;

// This is the single-object form of the entry, with two schemes; compiled_in_settings and the
// settings table both reuse it.
const json kCompiledInEntry = json::parse(R"({"desktop": {"schemes": ["pelorin", "mailto"]}})");

struct Emitted {
    std::string event;
    std::string payload;
    bool operator==(const Emitted&) const = default;
};

// Records what the links code emits and what it asks of the window, in order.
struct Recorder {
    std::vector<Emitted> emitted;
    std::vector<std::string> window_requests;

    // The lambda captures this, so the Recorder must outlive any LinkState or relay call holding
    // the emitter; the empty Status it returns counts as a successful emission.
    EventEmitter emitter() {
        return [this](std::string_view event, const std::string& payload) -> Status {
            emitted.push_back({std::string(event), payload});
            return {};
        };
    }
};

// The reader returns an expected holding an optional: the outer layer says whether the entry was
// valid, the inner whether there are settings at all. EXPECT is used because ASSERT only works in
// functions returning void.
DesktopLinkSettings compiled_in_settings() {
    auto settings = read_desktop_link_settings(&kCompiledInEntry);
    EXPECT_TRUE(settings.has_value());
    return **settings;
}

// ok says whether reading succeeds; with ok true, schemes is nullopt when no settings result and
// otherwise holds the expected list.
struct SettingsRow {
    const char* name;
    std::optional<std::string> entry;  // nullopt: no "deep-link" entry at all
    bool ok;
    std::optional<std::vector<std::string>> schemes;
};

// The array form joins the schemes of its elements in order, so [a] then [b, c] gives a, b, c, and
// other members are ignored. An object without desktop yields settings with no schemes, whereas no
// entry yields no settings at all.
TEST(DesktopLinkSettingsTest, ReadsOneObjectOrAnArrayAndRefusesOtherShapes) {
    using Schemes = std::vector<std::string>;
    const std::array rows{
        SettingsRow{"no entry", std::nullopt, true, std::nullopt},
        SettingsRow{"compiled-in entry", kCompiledInEntry.dump(), true,
                    Schemes{"pelorin", "mailto"}},
        SettingsRow{"array in order",
                    R"({"desktop": [{"schemes": ["a"]}, {"schemes": ["b", "c"], "name": "n"}]})",
                    true, Schemes{"a", "b", "c"}},
        SettingsRow{
            "mobile and other members ignored",
            R"({"mobile": [{"host": "x"}], "desktop": {"schemes": ["a"], "domains": [], "role": "Viewer"}})",
            true, Schemes{"a"}},
        SettingsRow{"no desktop member", R"({"mobile": []})", true, Schemes{}},
        SettingsRow{"entry not an object", R"(["pelorin"])", false, std::nullopt},
        SettingsRow{"desktop a text", R"({"desktop": "pelorin"})", false, std::nullopt},
        SettingsRow{"schemes missing", R"({"desktop": {"name": "x"}})", false, std::nullopt},
        SettingsRow{"schemes not an array", R"({"desktop": {"schemes": "pelorin"}})", false,
                    std::nullopt},
        SettingsRow{"a scheme not a text", R"({"desktop": {"schemes": ["a", 1]}})", false,
                    std::nullopt},
        SettingsRow{"array element not an object", R"({"desktop": [{"schemes": ["a"]}, 3]})", false,
                    std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<json> entry;
        if (row.entry) {
            entry = json::parse(*row.entry);
        }
        const auto settings = read_desktop_link_settings(entry ? &*entry : nullptr);
        ASSERT_EQ(settings.has_value(), row.ok);
        if (!row.ok) {
            EXPECT_TRUE(settings.error().message.starts_with("invalid deep-link settings: "));
            continue;
        }
        if (!row.schemes) {
            EXPECT_FALSE(settings->has_value());
        } else {
            ASSERT_TRUE(settings->has_value());
            EXPECT_EQ((*settings)->schemes, *row.schemes);
        }
    }
}

struct ArgumentsRow {
    const char* name;
    std::vector<std::string> argv;
    std::optional<std::string> accepted;  // the serialisation that becomes current
};

TEST(LinkArguments, AcceptsExactlyOneLinkOfAConfiguredScheme) {
    const std::array rows{
        ArgumentsRow{
            "pelorin link", {"/p", "pelorin://open/chat?id=7"}, "pelorin://open/chat?id=7"},
        ArgumentsRow{"scheme in capitals is normalised", {"/p", "PELORIN://x"}, "pelorin://x"},
        ArgumentsRow{"mailto is configured", {"/p", "mailto:someone"}, "mailto:someone"},
        ArgumentsRow{"--hidden", {"/p", "--hidden"}, std::nullopt},
        ArgumentsRow{"program path only", {"/p"}, std::nullopt},
        ArgumentsRow{"nothing at all", {}, std::nullopt},
        ArgumentsRow{"link plus another argument", {"/p", "pelorin://x", "--hidden"}, std::nullopt},
        ArgumentsRow{"scheme not configured", {"/p", "https://app.pelorin.nl/"}, std::nullopt},
        ArgumentsRow{"relative reference", {"/p", "open/chat"}, std::nullopt},
        ArgumentsRow{
            "scheme-like prefix of a configured scheme", {"/p", "pelorinx://a"}, std::nullopt},
        ArgumentsRow{"not a URL", {"/p", "pelorin://[::1"}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder recorder;
        // A fresh recorder and state per row keeps one row's emission out of the next.
        LinkState state(compiled_in_settings(), recorder.emitter());
        state.handle_link_arguments(row.argv);
        if (!row.accepted) {
            EXPECT_EQ(state.current(), std::nullopt);
            EXPECT_EQ(state.current_json(), json(nullptr));
            EXPECT_TRUE(recorder.emitted.empty());
            continue;
        }
        // An accepted link is held as a one-element list, and the same list is the JSON of
        // current_json and of the announcement payload.
        EXPECT_EQ(state.current(), std::vector<std::string>{*row.accepted});
        EXPECT_EQ(state.current_json(), json::array({*row.accepted}));
        ASSERT_EQ(recorder.emitted.size(), 1u);
        EXPECT_EQ(recorder.emitted[0].event, "deep-link://new-url");
        EXPECT_EQ(json::parse(recorder.emitted[0].payload), json::array({*row.accepted}));
    }
}

TEST(LinkArguments, WithoutSettingsNothingIsAccepted) {
    Recorder recorder;
    LinkState state(std::nullopt, recorder.emitter());
    state.handle_link_arguments(std::vector<std::string>{"/p", "pelorin://x"});
    EXPECT_EQ(state.current(), std::nullopt);
    EXPECT_TRUE(recorder.emitted.empty());
}

// The command line without a link leaves the earlier link current and emits nothing, so only two
// announcements occur. Their payloads are compact JSON arrays.
TEST(LinkArguments, ALaterLinkReplacesTheEarlierOne) {
    Recorder recorder;
    LinkState state(compiled_in_settings(), recorder.emitter());
    state.handle_link_arguments(std::vector<std::string>{"/p", "pelorin://first"});
    state.handle_link_arguments(std::vector<std::string>{"/p", "--hidden"});
    state.handle_link_arguments(std::vector<std::string>{"/p", "pelorin://second"});
    EXPECT_EQ(state.current(), std::vector<std::string>{"pelorin://second"});
    ASSERT_EQ(recorder.emitted.size(), 2u);
    EXPECT_EQ(recorder.emitted[0].payload, R"(["pelorin://first"])");
    EXPECT_EQ(recorder.emitted[1].payload, R"(["pelorin://second"])");
}

TEST(LinkArguments, AReaderWaitsForTheAnnouncementAndThenSeesTheNewLink) {
    std::optional<LinkState> state;
    // This future is declared outside the lambda because a future from std::async blocks in its
    // destructor. Kept local, it would wait inside the emitter for current(), which waits for the
    // emitter to return.
    std::future<std::optional<std::vector<std::string>>> reader;
    bool reader_was_waiting = false;
    state.emplace(compiled_in_settings(), [&](std::string_view, const std::string&) -> Status {
        reader = std::async(std::launch::async, [&] { return state->current(); });
        // A reader still blocked after 100 ms shows that current() waits while the announcement
        // runs instead of returning at once.
        reader_was_waiting =
            reader.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
        return {};
    });
    state->handle_link_arguments(std::vector<std::string>{"/p", "pelorin://x"});
    EXPECT_TRUE(reader_was_waiting);
    EXPECT_EQ(reader.get(), std::vector<std::string>{"pelorin://x"});
}

// A failed Status from the emitter is not passed on, and the link stays current all the same.
TEST(LinkArguments, AFailedEmissionIsDropped) {
    LinkState state(compiled_in_settings(), [](std::string_view, const std::string&) -> Status {
        return fail("no web view");
    });
    state.handle_link_arguments(std::vector<std::string>{"/p", "pelorin://x"});
    EXPECT_EQ(state.current(), std::vector<std::string>{"pelorin://x"});
}

TEST(LinkArgumentsDeathTest, AnAnnouncementThatThrowsLeavesTheStateUnusable) {
    // The threadsafe style runs the death statement in a freshly started copy of the test binary
    // instead of a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LinkState state(compiled_in_settings(), [](std::string_view, const std::string&) -> Status {
        throw std::runtime_error("listener failed");
    });
    EXPECT_THROW(state.handle_link_arguments(std::vector<std::string>{"/p", "pelorin://x"}),
                 std::runtime_error);
    // After the throw, reading the state ends the process with a message containing half-written.
    EXPECT_DEATH((void)state.current(), "half-written");
}

// The raw arguments become text before the one-link rule applies. A byte that is not valid UTF-8
// in the program path does not stop the link, while a third such argument means nothing is taken.
TEST(OwnCommandLine, ConvertsBytesBeforeTheRule) {
    Recorder recorder;
    LinkState state(compiled_in_settings(), recorder.emitter());
    handle_own_command_line(state, std::vector<std::string>{"/opt/\xff/p", "pelorin://a"});
    EXPECT_EQ(state.current(), std::vector<std::string>{"pelorin://a"});

    LinkState untouched(compiled_in_settings(), recorder.emitter());
    handle_own_command_line(untouched, std::vector<std::string>{"/p", "pelorin://a", "\xff"});
    EXPECT_EQ(untouched.current(), std::nullopt);
}

struct RelayRow {
    const char* name;
    std::string_view payload;
    std::vector<std::string> links;  // payloads of "pelorin-link", in order
    bool brought_forward;
};

TEST(Relay, EmitsEachLinkThenBringsTheWindowForwardAndIgnoresBadPayloads) {
    const std::array rows{
        RelayRow{
            "one link", R"(["pelorin://open/chat?id=7"])", {R"("pelorin://open/chat?id=7")"}, true},
        RelayRow{"two links in order",
                 R"(["pelorin://a", "mailto:b"])",
                 {R"("pelorin://a")", R"("mailto:b")"},
                 true},
        RelayRow{"serialisation is sent", R"(["PELORIN://A"])", {R"("pelorin://A")"}, true},
        RelayRow{"trailing white space", "[\"pelorin://a\"] \n\t", {R"("pelorin://a")"}, true},
        RelayRow{"empty array", "[]", {}, true},
        RelayRow{"not JSON", "pelorin://a", {}, false},
        RelayRow{"an object", R"({"url": "pelorin://a"})", {}, false},
        RelayRow{"a bare string", R"("pelorin://a")", {}, false},
        RelayRow{"a number element", R"(["pelorin://a", 1])", {}, false},
        RelayRow{"a string that is no URL", R"(["not a url"])", {}, false},
        RelayRow{"trailing text", R"(["pelorin://a"] x)", {}, false},
        RelayRow{"two arrays", R"(["pelorin://a"]["pelorin://b"])", {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder recorder;
        relay_deep_links(row.payload, recorder.emitter(),
                         [&] { recorder.window_requests.push_back("show+focus"); });
        std::vector<std::string> links;
        for (const auto& emitted : recorder.emitted) {
            EXPECT_EQ(emitted.event, "pelorin-link");
            links.push_back(emitted.payload);
        }
        EXPECT_EQ(links, row.links);
        EXPECT_EQ(recorder.window_requests.size(), row.brought_forward ? 1u : 0u);
    }
}

// An exception from the emitter stops the relay at the first link. It is reported once on stderr
// after the program's short name, the second link is never emitted and the window is not brought
// forward.
TEST(Relay, AnEmissionThatThrowsEndsTheRelayWithOneReport) {
    std::vector<std::string> emitted;
    bool brought_forward = false;
    testing::internal::CaptureStderr();
    relay_deep_links(R"(["pelorin://a", "pelorin://b"])",
                     [&](std::string_view, const std::string& payload) -> Status {
                         emitted.push_back(payload);
                         throw std::runtime_error("web view gone");
                     },
                     [&] { brought_forward = true; });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(program_invocation_short_name) +
                  ": relaying links to the page failed: web view gone\n");
    EXPECT_EQ(emitted, std::vector<std::string>{R"("pelorin://a")"});
    EXPECT_FALSE(brought_forward);
}

TEST(SecondInstance, AnnouncesTheLinkThenShowsTheWindowEveryTime) {
    Recorder recorder;
    std::vector<std::string> order;
    LinkState state(compiled_in_settings(),
                    [&](std::string_view event, const std::string&) -> Status {
                        order.emplace_back(event);
                        return {};
                    });
    const auto show = [&] { order.emplace_back("show_main_window"); };

    handle_second_instance(&state, {{"/p", "pelorin://x"}, "/home/u"}, show);
    EXPECT_EQ(order, (std::vector<std::string>{"deep-link://new-url", "show_main_window"}));

    order.clear();
    handle_second_instance(&state, {{"/p", "--hidden"}, ""}, show);
    EXPECT_EQ(order, std::vector<std::string>{"show_main_window"});

    order.clear();
    handle_second_instance(nullptr, {{"/p", "pelorin://y"}, ""}, show);
    EXPECT_EQ(order, std::vector<std::string>{"show_main_window"});
    EXPECT_EQ(state.current(), std::vector<std::string>{"pelorin://x"});
}

}  // namespace
}  // namespace pelorin::links
