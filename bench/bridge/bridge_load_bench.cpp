// Large calls and the window: while one large body or message reaches the shell, how
// long a command sent at the same moment waits for its answer, the longest the main
// loop went without turning, and how much this process's peak memory grew. Beside the
// bridge's cases, the floor: the same large body or message sent to a bare web view
// whose "ipc" scheme answers without reading the body and whose "ipc" message handler
// leaves the message unread (what the engine itself takes to carry them). Last the
// largest call the page API makes in real use, an RGBA image of 1024 x 1024 pixels,
// with its size as the page sends it. Prints figures; never fails on a speed.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/glib_ptr.h"
#include "base/signal.h"
#include "bridge_test_app.h"
#include "floor_view.h"
#include "protocol/bridge_request.h"

namespace {

using Json = nlohmann::json;
using pelorin::GObjectPtr;
using pelorin::testing::BridgeTestApp;
using pelorin::testing::FloorView;
using Clock = std::chrono::steady_clock;

// Each case once: a run must stay well under a minute on a loaded two-core machine.
constexpr int rounds = 1;
// A call over the size limit, a large call within it, and the floods: as many messages
// of a frame without the key as the engine's floor is sent, and half as many of the page.
constexpr int over_mib = 33;
constexpr int large_mib = 31;
constexpr int flood = 6;
constexpr int own_flood = flood / 2;

// The longest time between two turns of the main loop, seen by a 5 ms timer.
struct LoopWatch {
    Clock::time_point last = Clock::now();
    double longest_ms = 0;
    guint source = 0;

    LoopWatch() {
        source = g_timeout_add(
            5,
            [](gpointer data) -> gboolean {
                auto* watch = static_cast<LoopWatch*>(data);
                auto now = Clock::now();
                watch->longest_ms =
                    std::max(watch->longest_ms,
                             std::chrono::duration<double, std::milli>(now - watch->last).count());
                watch->last = now;
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    ~LoopWatch() { g_source_remove(source); }
    void reset() {
        last = Clock::now();
        longest_ms = 0;
    }
};

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size()));
        }
    }
    return -1;
}

// Peak memory from now on: the kernel's high-water mark is set back to the current size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The floor's scheme answers every call with "null" without touching its body.
void unread_scheme(WebKitURISchemeRequest* request, gpointer) {
    static const char reply[] = "null";
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(reply, 4, nullptr));
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), 4));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/json");
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

enum class Target { bridge, floor_scheme, floor_handler };

struct Case {
    std::string name;
    // Page code that sets window.__send to a function which starts the large call and
    // returns a promise that settles once it is over (or after a while, for one never
    // answered).
    std::string prepare;
    Target target = Target::bridge;
    int times = rounds;
    int messages = 1;  // the messages a floor's handler is sent
    // Page code run after the case, whose result is printed below its figures, if any.
    std::string after = {};
};

struct Figures {
    std::vector<double> wait_ms, loop_ms, peak_mib;
};

double smallest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}
double largest(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

std::string mib_text(int mib) { return "'a'.repeat(" + std::to_string(mib) + " * 1024 * 1024)"; }

// A frame of the page's origin with no page scripts: its fetch is the engine's own.
constexpr const char* same_origin_frame = R"(
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
)";

// A sandboxed frame that posts the text it is given to the message handler.
constexpr const char* sandboxed_poster = R"(
    const sandboxed = document.createElement('iframe');
    sandboxed.sandbox = 'allow-scripts';
    sandboxed.srcdoc = `<script>window.addEventListener('message', (event) =>
        window.webkit.messageHandlers.ipc.postMessage(event.data));</script>`;
    const loaded = new Promise((resolve) => sandboxed.onload = resolve);
    document.body.appendChild(sandboxed);
    await loaded;
)";

// message(payload, done): the text of a call of the no-op command through the message
// handler, as the page's transport makes it (the key and the ids first).
constexpr const char* keyed_message = R"(
    const message = (payload, done) => JSON.stringify({__SHELL_INVOKE_KEY__: KEY,
        callback: S.transformCallback(done, true), error: S.transformCallback(done, true),
        cmd: 'plugin:test|noop', options: {customProtocolIpcBlocked: true}, payload});
)";

}  // namespace

int main() {
    const auto began = Clock::now();
    const std::string url = pelorin::testing::app_url() + "/index.html?load-bench";
    auto bridge = BridgeTestApp::start(url);
    FloorView floor;
    if (!bridge || !floor.open(url, &unread_scheme)) {
        std::fprintf(stderr, "the application or the floor view did not start\n");
        return 1;
    }

    std::printf("limits: %zu bytes of body or message text\n\n", pelorin::bridge::call_size_limit);

    const std::string over = mib_text(over_mib);
    const std::string large = mib_text(large_mib);
    const std::string floods = std::to_string(flood);
    const std::vector<Case> cases{
        {fmt::format("floor: {} MiB body, bare scheme, unread", over_mib),
         "const text = " + over +
             R"(; window.__send = () => fetch('ipc://localhost/x', {method: 'POST', body: text}).then((r) => r.text());)",
         Target::floor_scheme},
        {fmt::format("floor: {} MiB message, bare handler, unread", over_mib),
         "const text = JSON.stringify({payload: " + over +
             R"(}); window.__send = () => window.webkit.messageHandlers.ipc.postMessage(text);)",
         Target::floor_handler},
        {fmt::format("{} MiB JSON body, wrong key, same-origin frame", over_mib),
         std::string(same_origin_frame) + "const text = JSON.stringify({s: " + over +
             R"(});
             window.__send = () => { frame.contentWindow.fetch('ipc://localhost/plugin%3Atest%7Cnoop', {
                 method: 'POST', body: text, headers: {'Content-Type': 'application/json',
                 'Shell-Callback': '1', 'Shell-Error': '2', 'Shell-Invoke-Key': 'wrong'}});
               return sleep(1000); };)"},
        {fmt::format("{} MiB message, no key, sandboxed frame", over_mib),
         std::string(sandboxed_poster) + "const text = JSON.stringify({payload: " + over +
             R"(});
             window.__send = () => { sandboxed.contentWindow.postMessage(text, '*'); return sleep(1000); };)"},
        {fmt::format("{} MiB JSON body with the key", large_mib),
         "const payload = {s: " + large + R"(};
             window.__send = () => settle(S.invoke('plugin:test|noop', payload));)"},
        {fmt::format("{} MiB message with the key", large_mib),
         std::string(keyed_message) + "const payload = {s: " + large + R"(};
             window.__send = () => new Promise((resolve) => window.ipc.postMessage(message(payload, resolve)));)"},
        // Many messages at once: what the engine takes to carry them, beside a frame
        // without the key; and the page itself sending half as many.
        {fmt::format("floor: {} x {} MiB messages, bare handler", flood, large_mib),
         "const text = JSON.stringify({payload: " + large +
             R"(}); window.__send = () => { for (let i = 0; i < )" + floods +
             R"(; ++i) window.webkit.messageHandlers.ipc.postMessage(text); };)",
         Target::floor_handler, 1, flood},
        {fmt::format("{} x {} MiB messages, no key, sandboxed frame", flood, large_mib),
         std::string(sandboxed_poster) + "const text = JSON.stringify({payload: " + large +
             R"(});
             window.__send = () => { for (let i = 0; i < )" +
             floods +
             R"(; ++i) sandboxed.contentWindow.postMessage(text, '*');
               return sleep(2000); };)",
         Target::bridge, 1},
        {fmt::format("{} x {} MiB messages with the key", own_flood, large_mib),
         std::string(keyed_message) + "const payload = {s: " + large + R"(};
             window.__send = () => Promise.all(Array.from({length: )" +
             std::to_string(own_flood) + R"(}, () => new Promise((resolve) =>
               window.ipc.postMessage(message(payload, resolve)))));)",
         Target::bridge, 1},
        // The largest call the page API makes in real use: an image of one colour whose
        // every byte takes three digits gives the longest body an image of its size can.
        {"Image.new 1024 x 1024 RGBA, one colour",
         R"(const rgba = new Uint8Array(1024 * 1024 * 4).fill(255);
             const real = window.fetch;
             window.fetch = (input, init) => {
               if (String(input).includes('image')) window.__body = init.body.length;
               return real(input, init);
             };
             window.__send = () => settle(window.__SHELL__.image.Image.new(rgba, 1024, 1024))
               .then((answer) => { window.__answer = answer.error === undefined ? 'ok' : answer.error; });)",
         Target::bridge, rounds, 1, "return {fetchBody: window.__body, answer: window.__answer};"},
    };

    LoopWatch watch;
    std::printf("%-48s %22s %22s %22s\n",
                fmt::format("case (best / worst of {} rounds)", rounds).c_str(),
                "concurrent call waits", "longest main-loop hold", "peak memory growth");
    for (const Case& each : cases) {
        Figures figures;
        for (int round = 0; round < each.times; ++round) {
            const std::string page = url + "&round=" + std::to_string(round);
            const bool on_floor = each.target != Target::bridge;
            WebKitWebView* target = on_floor ? floor.view : bridge->window->webview();
            if (!bridge->load(page)) {
                std::fprintf(stderr, "the page did not load\n");
                return 1;
            }
            // The large value is made first; the clock starts when it is sent.
            Json prepared = pelorin::testing::run_in_page(
                target, pelorin::testing::page_prelude(*bridge->app) + each.prepare + "; return 1;",
                std::chrono::minutes(2));
            if (prepared != 1) {
                std::fprintf(stderr, "%s: %s\n", each.name.c_str(), prepared.dump().c_str());
                return 1;
            }
            pelorin::testing::spin_for(std::chrono::milliseconds(200));
            reset_peak();
            const long before = status_kib("VmRSS:");
            watch.reset();
            // The concurrent call: a granted command of the bridge, or on the floor a
            // small request to its bare scheme.
            const std::string concurrent =
                on_floor ? "fetch('ipc://localhost/small', {method: 'POST', body: '{}'})"
                         : "S.invoke('plugin:app|name')";
            const int seen = floor.messages;
            Json waited =
                pelorin::testing::run_in_page(target,
                                              pelorin::testing::page_prelude(*bridge->app) + R"(
                    const start = performance.now();
                    const over = window.__send();
                    const waited = )" + concurrent +
                                                  R"(.then(() => performance.now() - start);
                    await over;
                    return await waited;)",
                                              std::chrono::minutes(2));
            if (!waited.is_number()) {
                std::printf("  (%s: %s)\n", each.name.c_str(), waited.dump().c_str());
            }
            // The floor's handler gets the message after the concurrent call is answered.
            pelorin::testing::spin_until(
                [&] {
                    return each.target != Target::floor_handler ||
                           floor.messages >= seen + each.messages;
                },
                std::chrono::seconds(30));
            pelorin::testing::spin_for(std::chrono::milliseconds(200));
            figures.wait_ms.push_back(waited.is_number() ? waited.get<double>() : -1);
            figures.loop_ms.push_back(watch.longest_ms);
            figures.peak_mib.push_back(static_cast<double>(status_kib("VmHWM:") - before) / 1024);
        }
        const std::string waits =
            fmt::format("{:.0f} / {:6.0f} ms", smallest(figures.wait_ms), largest(figures.wait_ms));
        std::printf("%-48s %22s %10.0f / %6.0f ms %9.0f / %6.0f MiB\n", each.name.c_str(),
                    waits.c_str(), smallest(figures.loop_ms), largest(figures.loop_ms),
                    smallest(figures.peak_mib), largest(figures.peak_mib));
        if (!each.after.empty()) {
            // The message handler's text of the same call is some 150 bytes longer.
            std::printf("  as the page sends it: %s\n", bridge->run(each.after).dump().c_str());
        }
    }
    std::printf("\nrun time: %.0f s\n",
                std::chrono::duration<double>(Clock::now() - began).count());
    return 0;
}
