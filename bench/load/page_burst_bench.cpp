// 1,000 calls made by a page at once, without waiting for any: how many settle, how
// many fail, and the wall time from the first call to the last answer. Three kinds: a
// no-op answered where the bridge receives it, a call answered by a worker thread, and
// a call refused by the access check. The message handler path follows. Median of five
// rounds. Figures only; it fails only when it cannot run.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge_test_app.h"

namespace {

using Json = nlohmann::json;
using pelorin::testing::BridgeTestApp;

constexpr int calls = 1000;
constexpr int rounds = 5;

// Page code: `calls` calls of `call(i)` at once; {settled, failed, ms}.
std::string burst(const std::string& call) {
    return "const call = (i) => " + call + ";\n" +
           "const start = performance.now();\n"
           "const results = await Promise.allSettled(Array.from({length: " +
           std::to_string(calls) +
           "}, (_, i) => call(i)));\n"
           "const ms = performance.now() - start;\n"
           "return {settled: results.length, failed: results.filter((r) => r.status === "
           "'rejected').length, ms};\n";
}

struct Figures {
    int settled = 0;
    int failed = 0;
    double ms = 0;
};

Figures median_of(BridgeTestApp& bench, const std::string& call) {
    std::vector<Json> results;
    for (int round = 0; round < rounds; ++round) {
        results.push_back(bench.run(burst(call), std::chrono::minutes(3)));
    }
    std::sort(results.begin(), results.end(), [](const Json& a, const Json& b) {
        return a.value("ms", 1e12) < b.value("ms", 1e12);
    });
    const Json& middle = results[rounds / 2];
    Figures figures;
    figures.settled = middle.value("settled", -1);
    figures.failed = middle.value("failed", -1);
    figures.ms = middle.value("ms", -1.0);
    for (const Json& result : results) {
        figures.settled = std::min(figures.settled, result.value("settled", -1));
    }
    return figures;
}

void print(const char* what, const Figures& figures) {
    std::printf("  %-44s %5d settled (fewest of %d rounds)  %5d failed  %8.1f ms\n", what,
                figures.settled, rounds, figures.failed, figures.ms);
}

}  // namespace

int main() {
    auto bench = BridgeTestApp::start(pelorin::testing::app_url() + "/index.html?load-bench");
    if (!bench) {
        std::fprintf(stderr, "the application did not start\n");
        return 1;
    }
    const std::string noop = "S.invoke('plugin:test|noop')";
    const std::string worker = "S.invoke('plugin:test|slow', {ms: 1})";
    const std::string refused = "S.invoke('plugin:nothing|here')";
    std::printf("%d calls made at once by one page (median wall time of %d rounds)\n", calls,
                rounds);
    std::printf(" custom scheme:\n");
    print("no-op answered on the main loop", median_of(*bench, noop));
    print("answered by a worker thread (1 ms each)", median_of(*bench, worker));
    print("refused by the access check", median_of(*bench, refused));

    bench->run(
        "const real = window.fetch; window.fetch = (u, i) => String(u).startsWith('ipc:') "
        "? Promise.reject(new TypeError('off')) : real(u, i); "
        "await S.invoke('plugin:test|noop').catch(() => {}); return 1;");
    std::printf(" message handler:\n");
    print("no-op answered on the main loop", median_of(*bench, noop));
    print("answered by a worker thread (1 ms each)", median_of(*bench, worker));
    return 0;
}
