// What the command check costs per page command, and what building the policy costs
// once at start-up.
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "access/access_check.h"
#include "config/access/access_tables.h"
#include "config/embedded_context.h"
#include "url/url.h"

namespace pelorin {
namespace {

// Times check_command_access on the shipped policy for a granted command from the app's remote
// page and from a local page, a refused command and the channel's fetch command, and times
// building the policy and the embedded context. The static locals build each fixture once, on
// first use, and share it across every iteration, so the check timings leave out that setup.
const AccessPolicy& shipped_policy() {
    static const AccessPolicy policy = build_access_policy();
    return policy;
}

// A page of the web application: its origin pattern with a path for the "*".
const url::Url& app_page() {
    static const url::Url page = [] {
        std::string address(web_app_origin_pattern());
        // Drops the pattern's trailing "*" so that the path and query take its place.
        address.pop_back();
        return *url::Url::parse(address + "inbox/3?filter=new");
    }();
    return page;
}

void check(benchmark::State& state, std::string_view key, const url::Url& page) {
    const AccessPolicy& policy = shipped_policy();
    for (auto _ : state) {
        auto result = check_command_access(policy, key, page, "main", "main");
        // Keeps the result observable, so the optimiser cannot drop a call whose value is
        // otherwise unused.
        benchmark::DoNotOptimize(result);
    }
}

void BM_CheckGrantedRemoteKey(benchmark::State& state) {
    check(state, "plugin:window|inner_size", app_page());
}
BENCHMARK(BM_CheckGrantedRemoteKey);

void BM_CheckGrantedLocalKey(benchmark::State& state) {
    // A page of the local scheme rather than the app's origin, for the same granted command.
    static const url::Url local = *url::Url::parse("shell://localhost/");
    check(state, "plugin:window|inner_size", local);
}
BENCHMARK(BM_CheckGrantedLocalKey);

void BM_CheckRefusedKey(benchmark::State& state) {
    check(state, "plugin:opener|open_url", app_page());
}
BENCHMARK(BM_CheckRefusedKey);

void BM_CheckChannelFetch(benchmark::State& state) {
    check(state, "plugin:__SHELL_CHANNEL__|fetch", app_page());
}
BENCHMARK(BM_CheckChannelFetch);

void BM_BuildAccessPolicy(benchmark::State& state) {
    for (auto _ : state) {
        AccessPolicy policy = build_access_policy();
        benchmark::DoNotOptimize(policy);
    }
}
BENCHMARK(BM_BuildAccessPolicy)->Unit(benchmark::kMicrosecond);

void BM_BuildEmbeddedContext(benchmark::State& state) {
    for (auto _ : state) {
        // Built from empty asset tables.
        EmbeddedContext context = build_embedded_context(AssetTables{});
        benchmark::DoNotOptimize(context);
    }
}
BENCHMARK(BM_BuildEmbeddedContext)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelorin

BENCHMARK_MAIN();
