// The shell's memory and what it keeps for a page, over 200 reloads of one page that
// each time listens to two events (one of them the window's "shell://resize") and
// registers a notification action listener on a page channel, as a web application does
// at start. Prints the shell process's resident memory (the web content runs in
// processes of its own), the page listeners and queued channel bodies the shell holds,
// and how many event ids one emit names in the last page. Figures only; it fails only
// when it cannot run.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bridge/bridge_state.h"
#include "bridge_test_app.h"
#include "commands/notification_commands.h"
#include "process_memory.h"
#include "protocol/json_text.h"
#include "protocol/reply_scripts.h"

namespace {

using Json = nlohmann::json;
using pelorin::testing::BridgeTestApp;
using pelorin::testing::resident_kib;

constexpr int reloads = 200;

// What each page does once loaded. Records in window.named the ids an emit of "e"
// names to this page (its listener registry entry is a proxy that sees each lookup).
std::string page_start() {
    const std::string registry =
        pelorin::bridge::json_string_literal(pelorin::bridge::listeners_object_name);
    return "window.named = [];\n"
           "const registry = Object.create(null);\n"
           "Object.defineProperty(window, " +
           registry +
           ", {value: registry});\n"
           "registry['e'] = new Proxy(Object.create(null), {get(t, k) {"
           " if (typeof k === 'string') window.named.push(Number(k)); return Reflect.get(t, k); "
           "}});\n"
           R"(
        const handler = S.transformCallback(() => {});
        await S.invoke('plugin:event|listen', {event: 'e', target: {kind: 'Any'}, handler});
        await S.invoke('plugin:event|listen', {event: 'shell://resize',
                                               target: {kind: 'Window', label: 'main'}, handler});
        const channel = S.transformCallback(() => {});
        const notification = await settle(S.invoke('plugin:notification|register_listener',
            {event: 'actionPerformed', handler: '__CHANNEL__:' + channel}));
        return notification;)";
}

std::size_t notification_listeners(pelorin::Application& app) {
    auto plugin = app.state<pelorin::commands::NotificationPlugin>();
    return plugin ? plugin->listener_count() : 0;
}

}  // namespace

int main() {
    const std::string url = pelorin::testing::app_url() + "/index.html?reload-bench";
    auto bench = BridgeTestApp::start(url);
    if (!bench) {
        std::fprintf(stderr, "the application did not start\n");
        return 1;
    }
    auto state = pelorin::bridge::bridge_state(*bench->app);
    // The notification set, as the program has it, without its page script.
    pelorin::Application& app = *bench->app;
    app.plugins().register_plugin(pelorin::commands::table_command_set(
        "notification", pelorin::commands::make_notification_commands(),
        pelorin::commands::make_notification_setup()));
    if (!app.plugins().run_setups(app) || !bench->load(url + "&n=0")) {
        std::fprintf(stderr, "the notification set did not start\n");
        return 1;
    }
    Json first = bench->run(page_start());
    if (first.contains("error")) {
        std::printf("note: the notification listener was refused: %s\n", first.dump().c_str());
    }
    const long start_kib = resident_kib();
    const auto started = std::chrono::steady_clock::now();
    for (int i = 1; i <= reloads; ++i) {
        if (!bench->load(url + "&n=" + std::to_string(i))) {
            std::fprintf(stderr, "reload %d did not finish\n", i);
            return 1;
        }
        bench->run(page_start());
        if (i % 50 == 0) {
            std::printf(
                "after %3d reloads: shell RSS %6ld KiB, page listeners %zu, "
                "queued channel bodies %zu, notification listeners %zu\n",
                i, resident_kib(), state->events->page_listener_count("main"),
                state->channel_queue.queued("main"), notification_listeners(app));
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Json named = bench->run(R"(
        await S.invoke('plugin:event|emit', {event: 'e', payload: null});
        await sleep(200);
        return window.named.length;)");
    std::printf(
        "%d reloads in %.1f s; shell RSS %ld KiB after the first page, %ld KiB after "
        "the last (%+ld KiB)\n",
        reloads, seconds, start_kib, resident_kib(), resident_kib() - start_kib);
    std::printf("event ids one emit names in the last page: %s (its page listens once)\n",
                named.dump().c_str());
    return 0;
}
