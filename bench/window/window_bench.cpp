// Page-to-shell round trips per second of window queries (answered on the main thread
// from the window record, from GTK and from GDK's monitor list) beside the bare bridge
// round trip (a granted no-op command), in one process against one page, in
// alternating rounds so that the load of the machine falls on all alike; the medians
// and the ratios to the no-op are printed. Never fails on a speed.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge_test_app.h"

namespace {

using pelorin::testing::BridgeTestApp;

constexpr int rounds = 7;
constexpr int calls = 1000;

// Page code that calls `call()` `calls` times one after the other and returns the calls
// per second.
std::string round_trips(const std::string& call) {
    return "const call = () => " + call + ";\n" +
           "for (let i = 0; i < 20; i++) await call();\n"
           "const start = performance.now();\n"
           "for (let i = 0; i < " +
           std::to_string(calls) +
           "; i++) await call();\n"
           "return " +
           std::to_string(calls) + " / ((performance.now() - start) / 1000);\n";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    auto app = BridgeTestApp::start(pelorin::testing::app_url() + "/index.html?bench");
    if (!app) {
        std::fprintf(stderr, "the application did not start\n");
        return 1;
    }
    struct Case {
        const char* name;
        std::string call;
        std::vector<double> rates;
    };
    std::vector<Case> cases{
        {"bridge: granted no-op", "S.invoke('plugin:test|noop')", {}},
        {"window: inner_size (record)",
         "S.invoke('plugin:window|inner_size', {label: 'main'})",
         {}},
        {"window: is_visible (GTK)", "S.invoke('plugin:window|is_visible')", {}},
        {"window: current_monitor (GDK)", "S.invoke('plugin:window|current_monitor')", {}},
        {"webview: webview_size", "S.invoke('plugin:webview|webview_size')", {}},
    };
    for (int round = 0; round < rounds; ++round) {
        for (Case& c : cases) {
            auto result = app->run(round_trips(c.call), std::chrono::minutes(2));
            c.rates.push_back(result.is_number() ? result.get<double>() : -1);
        }
    }
    const double floor = median(cases.front().rates);
    std::printf(
        "page -> main thread -> page round trips per second, one at a time "
        "(median of %d rounds of %d calls)\n",
        rounds, calls);
    std::printf("  %-32s %10s %16s\n", "call", "calls/s", "time vs no-op");
    for (const Case& c : cases) {
        double rate = median(c.rates);
        std::printf("  %-32s %10.0f %15.2fx\n", c.name, rate, floor / rate);
    }
    std::printf("goal: a window query within 1.2x of the no-op's time\n");
    return 0;
}
