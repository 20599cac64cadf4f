// Menu figures through the page bridge, in a real web view on a page of the local
// HTTPS test web application:
//  - a 200-entry menu built from descriptors in one "new" call and read back with
//    "items", per entry, beside one page round trip (a granted no-op command);
//  - the latency from a menu item's activation (as a click activates it) to the page's
//    handler, seen in the shell as the title the handler sets;
//  - a menu shaped as a graph: 30 levels that each hold the level below twice (2^30
//    paths, 31 objects) and one append of the top into a menu, then a command right
//    after, and the refusal to show the top; with the longest the main loop went
//    without turning meanwhile;
//  - what GTK costs for the largest menus a window may show (kMaxShownMenuItems): a
//    flat one and a nested one opened as context menus and closed again.
// Medians over several rounds; prints figures, never fails on a speed.
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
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
using pelorin::testing::open_context_menu;

constexpr int kEntries = 200;
constexpr int kRounds = 9;
constexpr int kActivations = 50;
constexpr int kDoublingLevels = 30;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The longest gap between two turns of the main loop while `work` runs (it spins the
// loop itself), from a 1 ms timer.
template <class Work>
double longest_stall_ms(Work&& work) {
    struct Ticks {
        Clock::time_point last = Clock::now();
        double longest = 0;
    } ticks;
    guint source = g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            auto* t = static_cast<Ticks*>(data);
            auto now = Clock::now();
            t->longest = std::max(t->longest,
                                  std::chrono::duration<double, std::milli>(now - t->last).count());
            t->last = now;
            return G_SOURCE_CONTINUE;
        },
        &ticks);
    work();
    g_source_remove(source);
    return ticks.longest;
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
        // "new" needs a handler; the page API sends one for every object it makes.
        const M = (cmd, args) => {
          args = args || {};
          if (cmd === 'new' && !('handler' in args)) {
            args.handler = '__CHANNEL__:' + S.transformCallback(() => {});
          }
          return S.invoke('plugin:menu|' + cmd, args);
        };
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

    // A menu that doubles itself level by level.
    Json doubled;
    double stall = longest_stall_ms([&] {
        doubled = fixture->run(helpers + R"(
            const t0 = performance.now();
            let [rid] = await M('new', {kind: 'Submenu', options: {text: 'L0', items: [
              {text: 'leaf', accelerator: 'Ctrl+L'}]}});
            for (let i = 1; i <= )" +
                                   std::to_string(kDoublingLevels) + R"(; ++i) {
              [rid] = await M('new', {kind: 'Submenu', options: {text: 'L' + i,
                                      items: [[rid, 'Submenu'], [rid, 'Submenu']]}});
            }
            const [top] = await M('new', {kind: 'Menu', options: null});
            const appendAt = performance.now();
            await M('append', {rid: top, kind: 'Menu', items: [[rid, 'Submenu']]});
            const done = performance.now();
            await S.invoke('plugin:app|name');
            const after = performance.now() - done;
            const refusedAt = performance.now();
            const popup = await settle(M('popup', {rid: top, kind: 'Menu', window: null, at: null}));
            const bar = await settle(M('set_as_window_menu', {rid: top, window: null}));
            return {all: done - t0, append: done - appendAt, after,
                    refused: performance.now() - refusedAt, popup, bar};)",
                               std::chrono::seconds(120));
    });
    if (!doubled.contains("all") || !doubled["popup"].contains("error") ||
        !doubled["bar"].contains("error")) {
        std::fprintf(stderr, "unexpected page result: %s\n", doubled.dump().c_str());
        return 1;
    }
    std::printf("a menu doubling itself over %d levels (2^%d paths), from the page:\n",
                kDoublingLevels, kDoublingLevels);
    std::printf("  %d news and one append : %8.1f ms in all (the append %.1f ms)\n",
                kDoublingLevels + 2, doubled["all"].get<double>(), doubled["append"].get<double>());
    std::printf("  a command right after  : %8.1f ms\n", doubled["after"].get<double>());
    std::printf("  popup and menu bar refused: %5.1f ms (%s)\n", doubled["refused"].get<double>(),
                doubled["popup"]["error"].get<std::string>().c_str());
    std::printf("  longest the main loop went without turning: %.1f ms\n", stall);

    // Menus up to the largest a window may show, as context menus: flat, and nested by
    // doubling. Opened from the page, closed as a click outside closes them.
    struct Shape {
        const char* name;
        std::size_t items;
    };
    constexpr std::size_t kMost = pelorin::kMaxShownMenuItems;
    // Doubling level k unfolds into 3 * 2^k - 2 items: the deepest that still shows.
    std::size_t levels = 0;
    while (3 * (std::size_t{2} << levels) - 2 <= kMost) {
        ++levels;
    }
    const std::size_t nested = 3 * (std::size_t{1} << levels) - 2;
    const std::array shapes = {Shape{"flat", kMost / 8}, Shape{"flat", kMost / 4},
                               Shape{"flat", kMost / 2}, Shape{"flat", kMost},
                               Shape{"nested", nested}};
    std::printf("context menus up to the largest a window shows (%zu items), median of 5:\n",
                kMost);
    for (const Shape& shape : shapes) {
        Json made = fixture->run(helpers + "const shape = '" + shape.name +
                                     "', most = " + std::to_string(shape.items) +
                                     ", levels = " + std::to_string(levels) + R"(;
            let items;
            if (shape === 'flat') {
              items = [];
              for (let i = 0; i < most; ++i) items.push({text: 'Item ' + i, accelerator: 'Ctrl+K'});
            } else {
              let [rid] = await M('new', {kind: 'Submenu', options: {text: 'L0', items: [{text: 'leaf'}]}});
              for (let i = 1; i <= levels; ++i) {
                [rid] = await M('new', {kind: 'Submenu', options: {text: 'L' + i,
                                        items: [[rid, 'Submenu'], [rid, 'Submenu']]}});
              }
              items = (await M('items', {rid, kind: 'Submenu'})).map((e) => [e[0], e[2]]);
            }
            const [menu] = await M('new', {kind: 'Menu', options: {items}});
            return menu;)",
                                 std::chrono::seconds(120));
        if (!made.is_number()) {
            std::fprintf(stderr, "unexpected page result: %s\n", made.dump().c_str());
            return 1;
        }
        std::vector<double> open_ms, open_stall, close_stall;
        for (int round = 0; round < 5; ++round) {
            Json shown;
            GtkWidget* open = nullptr;
            auto start = Clock::now();
            open_stall.push_back(longest_stall_ms([&] {
                shown =
                    fixture->run(helpers + "return await settle(M('popup', {rid: " + made.dump() +
                                 ", kind: 'Menu', window: null, at: {Logical: {x: 5, y: 5}}}));");
                pelorin::testing::spin_until(
                    [&] { return (open = open_context_menu()) != nullptr; },
                    std::chrono::seconds(20));
            }));
            open_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!shown.contains("ok") || open == nullptr) {
                std::fprintf(stderr, "the %s menu did not open: %s\n", shape.name,
                             shown.dump().c_str());
                return 1;
            }
            close_stall.push_back(longest_stall_ms([&] {
                gtk_menu_shell_deactivate(GTK_MENU_SHELL(open));
                pelorin::testing::spin_until([] { return open_context_menu() == nullptr; },
                                             std::chrono::seconds(20));
                pelorin::testing::spin_for(std::chrono::milliseconds(100));
            }));
        }
        std::printf(
            "  %-6s %5zu items: open %6.1f ms (main loop held %6.1f ms), close (held %5.1f ms)\n",
            shape.name, shape.items, median(open_ms), median(open_stall), median(close_stall));
    }
    return 0;
}
