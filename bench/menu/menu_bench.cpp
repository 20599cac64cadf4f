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
//    flat one and a nested one opened as context menus and closed again;
//  - one append to a menu that several trays show: its time per item widget made in
//    all the views, the longest the main loop went without turning, and how long a
//    command sent with it waits (the bound of one change across all views,
//    kMaxMenuViewUpdates, comes from these figures);
//  - letting go of a chain of 200,000 submenus, each inside the one before;
//  - context menus opened one after another without closing: menu windows left on
//    screen and resident memory per popup;
//  - popups of a 1000-item menu sent in a burst without awaiting each other: the
//    longest the main loop was held, beside one popup alone;
//  - 100 entries given one 1024x1024 image: resident memory; and placing an entry with
//    a picture beside one without, per item widget.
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
#include "menu_windows.h"
#include "process_memory.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using pelorin::testing::BridgeTestApp;
using pelorin::testing::mapped_menus;
using pelorin::testing::open_context_menu;
using pelorin::testing::resident_kib;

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
        const T = (cmd, args) => {
          args = args || {};
          if (cmd === 'new' && !('handler' in args)) {
            args.handler = '__CHANNEL__:' + S.transformCallback(() => {});
          }
          return S.invoke('plugin:tray|' + cmd, args);
        };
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

    // One append to a menu that several trays show: each tray's view makes the items.
    // Up to the bound of one change in all, just past it, and far past it.
    std::printf("one append to a menu shown by several trays (each tray a view):\n");
    struct Shared {
        int trays;
        int items;
    };
    const int most = static_cast<int>(kMost);
    for (Shared shared : {Shared{1, most - 1}, Shared{2, most / 2}, Shared{4, most / 4},
                          Shared{8, most / 8}, Shared{8, most / 8 + 1}, Shared{30, 1000}}) {
        Json ready = fixture->run(helpers + "const trays = " + std::to_string(shared.trays) + R"(;
            const [menu] = await M('new', {kind: 'Menu', options: {items: [{text: 'Shared'}]}});
            const ids = [];
            for (let i = 0; i < trays; ++i) {
              ids.push((await T('new', {options: {menu: [menu, 'Menu']}}))[1]);
            }
            window.sharedMenu = {menu, ids};
            return true;)",
                                  std::chrono::seconds(120));
        if (ready != true) {
            std::fprintf(stderr, "unexpected page result: %s\n", ready.dump().c_str());
            return 1;
        }
        pelorin::testing::spin_for(std::chrono::milliseconds(300));
        Json shown;
        double held = longest_stall_ms([&] {
            shown = fixture->run(helpers + "const count = " + std::to_string(shared.items) + R"(;
                const items = Array.from({length: count}, (_, i) => ({text: 'Item ' + i}));
                const t0 = performance.now();
                let other = 0;
                const [append] = await Promise.all([
                  settle(M('append', {rid: window.sharedMenu.menu, kind: 'Menu', items})),
                  S.invoke('plugin:app|name').then(() => { other = performance.now() - t0; })]);
                return {took: performance.now() - t0, other, append};)",
                                 std::chrono::seconds(300));
        });
        fixture->run(
            helpers + "for (const id of window.sharedMenu.ids) await T('remove_by_id', {id});",
            std::chrono::seconds(120));
        if (!shown.contains("took")) {
            std::fprintf(stderr, "unexpected page result: %s\n", shown.dump().c_str());
            return 1;
        }
        const bool refused = shown["append"].contains("error");
        const double widgets = static_cast<double>(shared.trays) * shared.items;
        std::printf(
            "  %2d tray(s), %4d items (%5.0f widgets): %s in %7.1f ms (%5.1f us per widget), "
            "a command sent with it %7.1f ms, main loop held %7.1f ms\n",
            shared.trays, shared.items, widgets, refused ? "refused" : "placed ",
            shown["took"].get<double>(),
            refused ? 0.0 : shown["took"].get<double>() * 1000 / widgets,
            shown["other"].get<double>(), held);
    }

    // A chain of submenus each inside the one before, deeper than the stack could
    // release one level per frame: let go at once.
    {
        constexpr std::size_t kChain = 200'000;
        auto top = pelorin::MenuObject::create(pelorin::MenuKind::Menu, {}, {});
        pelorin::MenuObject* deepest = top.get();
        for (std::size_t i = 0; i < kChain; ++i) {
            auto next = pelorin::MenuObject::create(pelorin::MenuKind::Submenu, {}, {});
            if (!deepest->append(next)) {
                std::fprintf(stderr, "the chain could not grow\n");
                return 1;
            }
            deepest = next.get();
        }
        auto start = Clock::now();
        top.reset();
        std::printf("a chain of %zu submenus let go: %.1f ms\n", kChain,
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    // Context menus opened one after another, none closed in between: only the newest
    // can hold the pointer, so each must close the one before.
    constexpr int kPopups = 30;
    Json made = fixture->run(helpers + R"(
        const items = Array.from({length: 200}, (_, i) => ({text: 'Item ' + i}));
        return (await M('new', {kind: 'Menu', options: {items}}))[0];)");
    if (!made.is_number()) {
        std::fprintf(stderr, "unexpected page result: %s\n", made.dump().c_str());
        return 1;
    }
    auto popup_once = [&](int x) {
        Json shown =
            fixture->run(helpers + "return await settle(M('popup', {rid: " + made.dump() +
                         ", kind: 'Menu', window: null, at: {Logical: {x: " + std::to_string(x) +
                         ", y: 5}}}));");
        pelorin::testing::spin_until([] { return open_context_menu() != nullptr; },
                                     std::chrono::seconds(20));
        pelorin::testing::spin_for(std::chrono::milliseconds(50));
        return shown.contains("ok");
    };
    // A few first, so that what GTK keeps once (styles, fonts) is counted before.
    for (int i = 0; i < 5; ++i) {
        popup_once(5 + i);
    }
    long before = resident_kib();
    for (int i = 0; i < kPopups; ++i) {
        if (!popup_once(5 + i % 20)) {
            std::fprintf(stderr, "popup %d failed\n", i);
            return 1;
        }
    }
    pelorin::testing::spin_for(std::chrono::milliseconds(300));
    long after = resident_kib();
    std::printf(
        "%d popups of a 200-item menu in a row: %zu menu window(s) on screen, resident memory "
        "%+.2f MiB per popup (%ld -> %ld KiB)\n",
        kPopups, mapped_menus(), static_cast<double>(after - before) / 1024.0 / kPopups, before,
        after);
    if (GtkWidget* open = open_context_menu()) {
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(open));
    }
    // Popups sent in a burst without awaiting each other, of a menu that takes a while
    // to open: the calls run one a turn of the main loop and only the last popup is
    // built, so the burst holds the loop about as long as one popup does.
    constexpr int kBurst = 20;
    Json large = fixture->run(helpers + R"(
        const items = Array.from({length: 1000}, (_, i) => ({text: 'Entry ' + i}));
        return (await M('new', {kind: 'Menu', options: {items}}))[0];)");
    if (!large.is_number()) {
        std::fprintf(stderr, "unexpected page result: %s\n", large.dump().c_str());
        return 1;
    }
    auto close_open_menu = [] {
        if (GtkWidget* open = open_context_menu()) {
            gtk_menu_shell_deactivate(GTK_MENU_SHELL(open));
        }
        pelorin::testing::spin_until([] { return mapped_menus() == 0; }, std::chrono::seconds(20));
    };
    auto popups_held_ms = [&](int count) {
        return longest_stall_ms([&] {
            fixture->run(helpers + "const popups = [];\nfor (let i = 0; i < " +
                             std::to_string(count) +
                             "; ++i) popups.push(M('popup', {rid: " + large.dump() +
                             ", kind: 'Menu', window: null, at: {Logical: {x: 5, y: 5}}}));\n"
                             "await Promise.all(popups);",
                         std::chrono::seconds(300));
            pelorin::testing::spin_until([] { return open_context_menu() != nullptr; },
                                         std::chrono::seconds(60));
            pelorin::testing::spin_for(std::chrono::milliseconds(100));
        });
    };
    std::vector<double> one_ms, burst_ms;
    for (int round = 0; round < 3; ++round) {
        one_ms.push_back(popups_held_ms(1));
        close_open_menu();
        burst_ms.push_back(popups_held_ms(kBurst));
        close_open_menu();
    }
    std::printf(
        "popups of a 1000-item menu: one alone held the main loop %.1f ms, %d sent at once "
        "%.1f ms (%.2f times one)\n",
        median(one_ms), kBurst, median(burst_ms), median(burst_ms) / median(one_ms));

    // Menu pictures: 100 entries given one 1024x1024 image (4 MiB of pixels), and what
    // placing an entry with a picture costs beside one without, in a submenu that four
    // places of a menu bar show.
    Json image = fixture->run(R"(
        const rgba = new Array(1024 * 1024 * 4).fill(128);
        return await S.invoke('plugin:image|new', {rgba, width: 1024, height: 1024});)",
                              std::chrono::seconds(120));
    if (!image.is_number()) {
        std::fprintf(stderr, "unexpected page result: %s\n", image.dump().c_str());
        return 1;
    }
    pelorin::testing::spin_for(std::chrono::milliseconds(300));
    const long pictures_before = resident_kib();
    Json pictured = fixture->run(helpers + "const image = " + image.dump() + R"(;
        const items = Array.from({length: 100}, (_, i) => ({text: 'Pictured ' + i, icon: image}));
        return await timed(() => M('new', {kind: 'Menu', options: {items}}));)");
    pelorin::testing::spin_for(std::chrono::milliseconds(300));
    const long pictures_after = resident_kib();
    std::printf(
        "a menu of 100 entries given one 1024x1024 image: built in %.1f ms, resident memory "
        "%+.2f MiB\n",
        pictured.is_number() ? pictured.get<double>() : -1.0,
        static_cast<double>(pictures_after - pictures_before) / 1024.0);
    auto place_ms = [&](const std::string& entry) {
        Json took = fixture->run(helpers + "const image = " + image.dump() + R"(;
            const [sub] = await M('new', {kind: 'Submenu', options: {text: 'Shown', items: []}});
            const [bar] = await M('new', {kind: 'Menu', options: {items: [[sub, 'Submenu'], [sub, 'Submenu'], [sub, 'Submenu'], [sub, 'Submenu']]}});
            await M('set_as_window_menu', {rid: bar, window: null});
            const items = Array.from({length: 100}, (_, i) => ()" +
                                 entry + R"());
            const took = await timed(() => M('append', {rid: sub, kind: 'Submenu', items}));
            const [none] = await M('new', {kind: 'Menu', options: {items: []}});
            await M('set_as_window_menu', {rid: none, window: null});
            return took;)");
        return took.is_number() ? took.get<double>() / 400.0 : -1.0;
    };
    std::vector<double> text_ms, icon_ms;
    for (int round = 0; round < 5; ++round) {
        text_ms.push_back(place_ms("{text: 'Entry ' + i}"));
        icon_ms.push_back(place_ms("{text: 'Entry ' + i, icon: image}"));
    }
    std::printf(
        "placing an entry in 4 views: %.3f ms per item widget without a picture, %.3f ms "
        "with one (%.2f times)\n",
        median(text_ms), median(icon_ms), median(icon_ms) / median(text_ms));
    return 0;
}
