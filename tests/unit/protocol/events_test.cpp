/*
 * Tests the event layer of the bridge: which names are valid, how an EventTarget is read from and
 * written to JSON, and when a listener's target hears an emitted one. PageListenerRegistry keeps
 * listener ids per web view label and event, and collect groups the ids that hear an emit by web
 * view. InProcessListeners calls handlers directly. Emits, listens and unlistens made inside a
 * handler wait until the current walk ends, and a throwing handler is reported without stopping
 * the others.
 */
#include <errno.h>  // program_invocation_short_name
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "protocol/event_target_json.h"
#include "protocol/listener_registries.h"

namespace pelorin::bridge {
namespace {

// Valid names hold only Unicode letters and numbers plus -, /, : and _, so the empty name passes.
// A combining mark, a currency sign and bytes that are not valid UTF-8 all fail.
TEST(EventNames, AllowLettersDigitsAndFourMarks) {
    struct Row {
        std::string_view name;
        bool valid;
    };
    constexpr std::array rows{
        Row{"pelorin-link", true},
        Row{"deep-link://new-url", true},
        Row{"shell://focus", true},
        Row{"a_b:c/d-e", true},
        Row{"", true},
        Row{"caf\xc3\xa9", true},               // Latin letter
        Row{"\xe0\xa4\xb9\xe0\xa4\xbf", true},  // Devanagari letter with vowel sign
        Row{"\xe2\x85\xa0", true},              // Roman numeral one
        Row{"\xd9\xa3", true},                  // Arabic-Indic digit three
        Row{"has space", false},
        Row{"quote'", false},
        Row{"dq\"", false},
        Row{"dot.ted", false},
        Row{"back\\slash", false},
        Row{"a\nb", false},
        Row{"x\xcc\x81", false},     // combining accent: not alphabetic
        Row{"\xe2\x82\xac", false},  // euro sign
        Row{"bad\xff", false},
        Row{"\xc3", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_valid_event_name(row.name), row.valid);
    }
    // The message lists the permitted marks and ends with the refused name.
    EXPECT_EQ(invalid_event_name("a b").message,
              "only alphanumeric, '-', '/', ':', '_' permitted for event names: a b");
}

// Each row is checked both ways. The written form is compared as parsed JSON, so member order does
// not matter. Any and App, whose label is empty, are written without a label member.
TEST(EventTargets, ReadAndWriteEveryKind) {
    struct Row {
        std::string_view json;
        EventTarget target;
    };
    const std::array rows{
        Row{R"({"kind":"Any"})", {EventTarget::Kind::Any, ""}},
        Row{R"({"kind":"AnyLabel","label":"main"})", {EventTarget::Kind::AnyLabel, "main"}},
        Row{R"({"kind":"App"})", {EventTarget::Kind::App, ""}},
        Row{R"({"kind":"Window","label":"main"})", {EventTarget::Kind::Window, "main"}},
        Row{R"({"kind":"Webview","label":"w"})", {EventTarget::Kind::Webview, "w"}},
        Row{R"({"kind":"ViewWindow","label":"v"})", {EventTarget::Kind::ViewWindow, "v"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        auto target = event_target_from_json(nlohmann::json::parse(row.json));
        ASSERT_TRUE(target.has_value()) << target.error().message;
        EXPECT_EQ(*target, row.target);
        EXPECT_EQ(event_target_to_json(row.target), nlohmann::json::parse(row.json));
    }
}

// The kind member is checked first, then the label that labelled kinds need. Each wrong type names
// the value it got, an unknown kind lists all six, and input that is not an object is refused
// whole.
TEST(EventTargets, RefuseWhatDoesNotFit) {
    struct Row {
        std::string_view json;
        std::string_view error;
    };
    constexpr std::array rows{
        Row{R"({})", "missing field `kind`"},
        Row{R"({"kind":"Window"})", "missing field `label`"},
        Row{R"({"kind":"Window","label":5})", "invalid type: integer `5`, expected a string"},
        Row{R"({"kind":"Nowhere"})",
            "unknown variant `Nowhere`, expected one of `Any`, `AnyLabel`, `App`, `Window`, "
            "`Webview`, `ViewWindow`"},
        Row{R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
        Row{R"("Any")",
            "invalid type: string \"Any\", expected internally tagged enum EventTarget"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        auto target = event_target_from_json(nlohmann::json::parse(row.json));
        ASSERT_FALSE(target.has_value());
        EXPECT_EQ(target.error().message, row.error);
    }
}

// Any on either side matches, and so do equal targets. AnyLabel matches a target with the same
// label from either side but not App, even with an empty label. Otherwise kinds must agree, so a
// Webview main listener does not hear Window main.
TEST(EventTargets, MatchAnyEqualAndLabelledTargets) {
    using K = EventTarget::Kind;
    struct Row {
        EventTarget listener;
        EventTarget sent;
        bool heard;
    };
    const std::array rows{
        Row{{K::Any, ""}, {K::Window, "main"}, true},
        Row{{K::Window, "main"}, {K::Any, ""}, true},
        Row{{K::Window, "main"}, {K::Window, "main"}, true},
        Row{{K::Window, "other"}, {K::Window, "main"}, false},
        Row{{K::Webview, "main"}, {K::Window, "main"}, false},
        Row{{K::AnyLabel, "main"}, {K::Window, "main"}, true},
        Row{{K::AnyLabel, "main"}, {K::Webview, "main"}, true},
        Row{{K::AnyLabel, "main"}, {K::Window, "other"}, false},
        Row{{K::Window, "main"}, {K::AnyLabel, "main"}, true},
        Row{{K::App, ""}, {K::App, ""}, true},
        Row{{K::App, ""}, {K::Window, "main"}, false},
        Row{{K::AnyLabel, ""}, {K::App, ""}, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(target_matches(rows[i].listener, rows[i].sent), rows[i].heard);
    }
}

// With no target, collect returns every listener of the event, grouped per web view with ids in
// the order they were added. With a target it keeps only listeners that hear it and leaves out web
// views with none. Removing an unknown id or label changes nothing.
TEST(PageListenerRegistry, CollectsTheIdsOfEachWebViewThatHearsTheEvent) {
    PageListenerRegistry registry;
    registry.add("main", "e", 1, EventTarget::any());
    registry.add("main", "e", 2, EventTarget::window("main"));
    registry.add("main", "e", 3, EventTarget::window("other"));
    registry.add("main", "f", 4, EventTarget::any());
    registry.add("second", "e", 5, EventTarget::window("other"));

    auto all = registry.collect("e", std::nullopt);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].webview_label, "main");
    EXPECT_EQ(all[0].ids, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(all[1].ids, (std::vector<std::uint32_t>{5}));

    auto to_main = registry.collect("e", EventTarget::window("main"));
    ASSERT_EQ(to_main.size(), 1u) << "a web view without a listener that hears it gets nothing";
    EXPECT_EQ(to_main[0].ids, (std::vector<std::uint32_t>{1, 2}));

    registry.remove("main", "e", 2);
    registry.remove("main", "e", 99);
    registry.remove("nowhere", "e", 1);
    EXPECT_EQ(registry.collect("e", EventTarget::window("main"))[0].ids,
              (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(registry.collect("none", std::nullopt).empty());
}

// count covers a web view's listeners across all events, and remove_webview clears them all.
// Later, main comes first although its listener was added after second's, so web views are not
// listed in order of adding.
TEST(PageListenerRegistry, AWebViewsNewPageForgetsOnlyThatWebViewsListeners) {
    PageListenerRegistry registry;
    registry.add("main", "e", 1, EventTarget::any());
    registry.add("main", "f", 2, EventTarget::any());
    registry.add("second", "e", 3, EventTarget::any());
    EXPECT_EQ(registry.count("main"), 2u);

    registry.remove_webview("main");
    registry.remove_webview("nowhere");
    EXPECT_EQ(registry.count("main"), 0u);
    EXPECT_TRUE(registry.collect("f", std::nullopt).empty());
    auto e = registry.collect("e", std::nullopt);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].webview_label, "second");

    // The new page's listeners are the only ones an emit names.
    registry.add("main", "e", 4, EventTarget::any());
    e = registry.collect("e", std::nullopt);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].ids, (std::vector<std::uint32_t>{4}));
}

// who names the handler; id and payload are what it received.
struct Call {
    std::string who;
    std::uint32_t id;
    std::string payload;
    bool operator==(const Call&) const = default;
};

// Each handler gets its own listener id and the payload text unchanged. The emit aimed at window
// main skips listener 2, whose target is another window, and after the unlisten only listener 2
// remains.
TEST(InProcessListeners, CallsEveryHandlerOfTheEventWithIdAndPayload) {
    InProcessListeners listeners;
    std::vector<Call> calls;
    listeners.listen("e", 1, EventTarget::any(), [&](std::uint32_t id, const std::string& p) {
        calls.push_back({"a", id, p});
    });
    listeners.listen("e", 2, EventTarget::window("other"),
                     [&](std::uint32_t id, const std::string& p) {
                         calls.push_back({"b", id, p});
                     });
    listeners.listen("f", 3, EventTarget::any(), [&](std::uint32_t id, const std::string& p) {
        calls.push_back({"c", id, p});
    });
    listeners.emit("e", std::nullopt, "1");
    listeners.emit("e", EventTarget::window("main"), "2");
    listeners.unlisten("e", 1);
    listeners.emit("e", std::nullopt, "3");
    EXPECT_EQ(calls,
              (std::vector<Call>{{"a", 1, "1"}, {"b", 2, "1"}, {"a", 1, "2"}, {"b", 2, "3"}}));
}

// The inner emit is queued rather than run inside the handler: outer-1 returns and outer-2 runs
// before the inner handler is called.
TEST(InProcessListeners, AnEmitFromAHandlerIsDeliveredAfterTheCurrentDelivery) {
    InProcessListeners listeners;
    std::vector<Call> calls;
    listeners.listen("outer", 1, EventTarget::any(), [&](std::uint32_t id, const std::string& p) {
        calls.push_back({"outer-1", id, p});
        listeners.emit("inner", std::nullopt, "\"from handler\"");
        calls.push_back({"outer-1 returns", id, p});
    });
    listeners.listen("outer", 2, EventTarget::any(), [&](std::uint32_t id, const std::string& p) {
        calls.push_back({"outer-2", id, p});
    });
    listeners.listen("inner", 3, EventTarget::any(), [&](std::uint32_t id, const std::string& p) {
        calls.push_back({"inner", id, p});
    });
    listeners.emit("outer", std::nullopt, "0");
    EXPECT_EQ(calls, (std::vector<Call>{{"outer-1", 1, "0"},
                                        {"outer-1 returns", 1, "0"},
                                        {"outer-2", 2, "0"},
                                        {"inner", 3, "\"from handler\""}}));
}

// Changes made by a handler wait for the walk to end. Listener 7 is not called by the first emit,
// and by the second emit listener 1 is gone and 7 runs.
TEST(InProcessListeners, ListenAndUnlistenFromAHandlerTakeEffectAfterTheWalk) {
    InProcessListeners listeners;
    int once_calls = 0;
    int late_calls = 0;
    listeners.listen("e", 1, EventTarget::any(), [&](std::uint32_t id, const std::string&) {
        ++once_calls;
        listeners.unlisten("e", id);  // a handler that removes itself
        listeners.listen("e", 7, EventTarget::any(),
                         [&](std::uint32_t, const std::string&) { ++late_calls; });
    });
    listeners.emit("e", std::nullopt, "null");
    EXPECT_EQ(once_calls, 1);
    EXPECT_EQ(late_calls, 0) << "a listener added during a walk is not part of that walk";
    listeners.emit("e", std::nullopt, "null");
    EXPECT_EQ(once_calls, 1);
    EXPECT_EQ(late_calls, 1);
}

// Each emit reports the failing handler once on stderr, naming its id and event, and still calls
// handler 2. The registry stays usable, so two emits give two lines and two calls.
TEST(InProcessListeners, AThrowingHandlerIsReportedAndDoesNotLeaveTheRegistryBusy) {
    InProcessListeners listeners;
    int calls = 0;
    listeners.listen("e", 1, EventTarget::any(),
                     [](std::uint32_t, const std::string&) { throw std::runtime_error("boom"); });
    listeners.listen("e", 2, EventTarget::any(),
                     [&](std::uint32_t, const std::string&) { ++calls; });
    ::testing::internal::CaptureStderr();
    listeners.emit("e", std::nullopt, "null");
    listeners.emit("e", std::nullopt, "null");
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 2);
    const std::string line = std::string(program_invocation_short_name) +
                             ": the listener 1 of the event e failed: boom\n";
    EXPECT_EQ(written, line + line);
}

TEST(InProcessListeners, EmitsFromManyThreadsAreAllDelivered) {
    InProcessListeners listeners;
    // The counter is atomic because emits come from eight threads at once.
    std::atomic<int> calls{0};
    listeners.listen("e", 1, EventTarget::any(),
                     [&](std::uint32_t, const std::string&) { ++calls; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                listeners.emit("e", std::nullopt, "null");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Eight threads of 1000 emits each, with one listener, must give exactly 8000 calls.
    EXPECT_EQ(calls.load(), 8000);
}

}  // namespace
}  // namespace pelorin::bridge
