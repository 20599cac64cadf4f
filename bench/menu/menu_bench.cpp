// Menu figures through the page bridge, in a real web view on a page of the local
// HTTPS test web application:
//  - a 200-entry menu built from descriptors in one "new" call and read back with
//    "items", per entry, beside one page round trip (a granted no-op command);
//  - the latency from a menu item's activation (as a click activates it) to the page's
//    handler, seen in the shell as the title the handler sets.
// Medians over several rounds; prints figures, never fails on a speed.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/menu/menu.h"
#include "base/signal.h"
#include "bridge_test_app.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using pelorin::testing::BridgeTestApp;

constexpr int kEntries = 200;
constexpr int kRounds = 9;
constexpr int kActivations = 50;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main() {
    const std::string url = pelorin::testing::app_url() + "/index.html";
    auto fixture = BridgeTestApp::start(url);
    if (!fixture || fixture->run("return location.href;") != url) {
        std::fprintf(stderr, "the application or its first page did not start\n");
        return 1;
    }
    const std::string helpers = R"(
        const M = (cmd, args) => S.invoke('plugin:menu|' + cmd, args || {});
        const timed = async (f) => { const t = performance.now(); await f(); return performance.now() - t; };
    )";

    std::vector<double> build_ms, read_ms, trip_ms;
    for (int round = 0; round < kRounds; ++round) {
        Json r = fixture->run(helpers + R"(
            const items = [];
            for (let i = 0; i < )" +
                              std::to_string(kEntries) + R"(; ++i) {
              items.push(i % 4 === 0 ? {text: 'Check ' + i, checked: i % 8 === 0}
                        : i % 4 === 1 ? {item: 'Copy'}
                        : i % 4 === 2 ? {text: 'Sub ' + i, items: [{text: 'Inner'}]}
                        : {text: 'Item ' + i, id: 'id' + i, accelerator: 'Ctrl+K'});
            }
            let rid;
            const handler = '__CHANNEL__:' + S.transformCallback(() => {});
            const build = await timed(async () => { [rid] = await M('new', {kind: 'Menu', options: {items}, handler}); });
            let read;
            const readMs = await timed(async () => { read = await M('items', {rid, kind: 'Menu'}); });
            // The page's clock counts whole milliseconds here: one trip is timed as the
            // mean of many in a row.
            const trip = await timed(async () => {
              for (let i = 0; i < 50; ++i) await S.invoke('plugin:app|name');
            }) / 50;
            return {build, read: readMs, count: read.length, trip};)");
        if (!r.contains("build") || r["count"] != kEntries) {
            std::fprintf(stderr, "unexpected page result: %s\n", r.dump().c_str());
            return 1;
        }
        build_ms.push_back(r["build"].get<double>());
        read_ms.push_back(r["read"].get<double>());
        trip_ms.push_back(r["trip"].get<double>());
    }
    double trip = median(trip_ms);
    double build = median(build_ms), read = median(read_ms);
    std::printf("menu of %d entries from descriptors (median of %d rounds):\n", kEntries, kRounds);
    std::printf("  new with items: %8.2f ms total, %7.1f us per entry\n", build,
                build * 1000 / kEntries);
    std::printf("  items (read)  : %8.2f ms total, %7.1f us per entry\n", read,
                read * 1000 / kEntries);
    std::printf("  page round trip (plugin:app|name, mean of 50 in a row): %.1f us\n", trip * 1000);
    std::printf("  per entry / round trip: build %.2f, read %.2f\n", build / kEntries / trip,
                read / kEntries / trip);

    // Activation to the page's handler: the handler sets the title, which the shell
    // sees through the web view's notify::title.
    Json r = fixture->run(helpers + R"(
        let n = 0;
        const handler = '__CHANNEL__:' + S.transformCallback((m) => { if (!m.end) document.title = 'got ' + (++n); });
        const [rid] = await M('new', {kind: 'MenuItem', options: {text: 'Go', id: 'bench-go'}, handler});
        return rid;)");
    if (!r.is_number()) {
        std::fprintf(stderr, "unexpected page result: %s\n", r.dump().c_str());
        return 1;
    }
    auto resource =
        fixture->window->webview_resources().get<pelorin::MenuResource>(r.get<std::uint32_t>());
    if (!resource) {
        std::fprintf(stderr, "the item is not in the web view's table\n");
        return 1;
    }
    int titles = 0;
    pelorin::connect<void(GObject*, GParamSpec*)>(fixture->window->webview(), "notify::title",
                                                  [&](GObject*, GParamSpec*) { ++titles; });
    std::vector<double> latency_us;
    for (int i = 0; i < kActivations; ++i) {
        int before = titles;
        auto start = Clock::now();
        resource->object->activate();
        if (!pelorin::testing::spin_until([&] { return titles > before; },
                                          std::chrono::seconds(10))) {
            std::fprintf(stderr, "activation %d never reached the page\n", i);
            return 1;
        }
        latency_us.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::printf(
        "activation of a page item to the page's handler (median of %d): %.0f us "
        "(min %.0f, max %.0f)\n",
        kActivations, median(latency_us), *std::min_element(latency_us.begin(), latency_us.end()),
        *std::max_element(latency_us.begin(), latency_us.end()));
    return 0;
}
