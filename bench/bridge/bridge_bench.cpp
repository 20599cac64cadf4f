// Page-to-shell round trips per second through the page bridge (a granted no-op
// command) beside the floor: a bare web view whose "ipc" scheme only echoes, with no
// key, no check and no dispatch. Both run in this one process against the same page of
// the local HTTPS test web application, measured in alternating rounds (each side first
// in every other round) so that the load of the machine falls on both alike; the medians
// and the median of the rounds' own ratios are printed, the message handler path's
// too. Then the throughput of a 4 MiB byte reply, through the bridge
// and through the bare scheme, each building its 4 MiB afresh on every call as the
// bridge's test command does. Prints figures; never fails on a speed.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "base/signal.h"
#include "bridge_test_app.h"
#include "floor_view.h"

namespace {

using Json = nlohmann::json;
using pelorin::GObjectPtr;
using pelorin::testing::BridgeTestApp;
using pelorin::testing::FloorView;

constexpr int rounds = 15;
constexpr int sequential_calls = 300;
constexpr int parallel_calls = 1200;
constexpr int in_flight = 32;
constexpr int reply_bytes = 4 * 1024 * 1024;

// The same bytes as the test command "bytes" answers, built the same way (a zeroed
// buffer, then filled): the reply compares equal work only if both sides build their
// 4 MiB on every call.
guint8* bytes_of_size(std::size_t size) {
    auto* bytes = static_cast<guint8*>(g_malloc0(size));
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<guint8>((i * 7) & 0xFF);
    }
    return bytes;
}

void collect_header(const char* name, const char* value, gpointer headers) {
    static_cast<std::vector<std::pair<std::string, std::string>>*>(headers)->emplace_back(name,
                                                                                          value);
}

// The floor's scheme: "/echo" answers "null", "/bytes" answers 4 MiB; nothing else.
// "/protocol" answers "null" after the work that the bridge's protocol asks of every
// call whatever the shell does with it: the request's headers and body read, a status
// and the protocol's reply headers set.
void bare_scheme(WebKitURISchemeRequest* request, gpointer) {
    static const char echo_reply[] = "null";
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    const bool bytes = path == "/bytes";
    const bool protocol = path == "/protocol";
    if (protocol) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (SoupMessageHeaders* map = webkit_uri_scheme_request_get_http_headers(request)) {
            soup_message_headers_foreach(map, &collect_header, &headers);
        }
        GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
        char buffer[16384];
        while (body &&
               g_input_stream_read(body.get(), buffer, sizeof buffer, nullptr, nullptr) > 0) {
        }
    }
    gsize size = bytes ? reply_bytes : 4;
    // The stream owns a built reply and frees it once read.
    GObjectPtr<GInputStream> stream(
        bytes
            ? g_memory_input_stream_new_from_data(bytes_of_size(size), static_cast<gssize>(size),
                                                  g_free)
            : g_memory_input_stream_new_from_data(echo_reply, static_cast<gssize>(size), nullptr));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type",
                                bytes ? "application/octet-stream" : "application/json");
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    if (protocol) {
        webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
        soup_message_headers_append(headers, "Shell-Response", "ok");
        soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Shell-Response");
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Page code that makes `call()` `total` times with `width` calls in flight and returns
// the calls per second.
std::string round_trips(const std::string& call, int total, int width) {
    return "const call = () => " + call + ";\n" +
           "for (let i = 0; i < 20; i++) await call();\n"  // warm-up
           "let next = 0;\n"
           "const lane = async () => { while (next < " +
           std::to_string(total) +
           ") { next++; await call(); } };\n"
           "const start = performance.now();\n"
           "await Promise.all(Array.from({length: " +
           std::to_string(width) +
           "}, lane));\n"
           "return " +
           std::to_string(total) + " / ((performance.now() - start) / 1000);\n";
}

// Calls per second of `call()` one at a time with the page's fetch answered at once in
// the page: the cost of the page's own script, without the web engine's round trip.
std::string answered_in_page(const std::string& call) {
    return "const real = window.fetch;\n"
           "window.fetch = () => Promise.resolve(new Response('null', {headers: {'Content-Type': "
           "'application/json', 'Shell-Response': 'ok'}}));\n"
           "try {\n" +
           round_trips(call, 5000, 1) + "} finally { window.fetch = real; }\n";
}

// MiB per second of `call()` answering 4 MiB, over 8 calls.
std::string throughput(const std::string& call) {
    return "const call = () => " + call + ";\n" +
           "await call();\n"
           "const start = performance.now();\n"
           "for (let i = 0; i < 8; i++) {\n"
           "  const reply = await call();\n"
           "  if (reply.byteLength !== " +
           std::to_string(reply_bytes) +
           ") throw new Error('short');\n"
           "}\n"
           "return 8 * 4 / ((performance.now() - start) / 1000);\n";
}

double number(const Json& value) { return value.is_number() ? value.get<double>() : -1; }

// CPU time (user and system, in microseconds) of this process and every process below
// it: the web engine's web, network and helper processes included. On a busy machine
// the CPU a round trip costs says more than the wall-clock rate.
double cpu_microseconds() {
    std::map<int, int> parent;
    std::map<int, double> cpu;
    const double tick = 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // pid (comm) state ppid ... utime(14) stime(15): the command may hold spaces.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string state;
        long ppid = 0;
        fields >> state >> ppid;
        std::string skip;
        for (int i = 0; i < 10; ++i) {
            fields >> skip;
        }
        unsigned long utime = 0, stime = 0;
        fields >> utime >> stime;
        int pid = std::stoi(name);
        parent[pid] = static_cast<int>(ppid);
        cpu[pid] = static_cast<double>(utime + stime) * tick;
    }
    const int self = getpid();
    double total = 0;
    for (const auto& [pid, used] : cpu) {
        for (int p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
            if (p == self) {
                total += used;
                break;
            }
        }
    }
    return total;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    const std::string url = pelorin::testing::app_url() + "/index.html?bench";
    auto bridge = BridgeTestApp::start(url);
    FloorView floor;
    if (!bridge || !floor.open(url, &bare_scheme)) {
        std::fprintf(stderr, "the application or the floor view did not start\n");
        return 1;
    }
    auto on_floor = [&](const std::string& body) {
        return number(pelorin::testing::run_in_page(floor.view, body, std::chrono::minutes(2)));
    };
    auto on_bridge = [&](const std::string& body) {
        return number(bridge->run(body, std::chrono::minutes(2)));
    };
    const std::string bridge_call = "S.invoke('plugin:test|noop')";
    const std::string floor_call =
        "fetch('ipc://localhost/echo', {method: 'POST', body: '{}', headers: {'Content-Type': "
        "'application/json'}}).then((r) => r.json())";
    // The parts of a bridge call, to see where its time goes: the floor's echo sent
    // with the bridge's four headers, and the bridge's own request sent by a bare fetch
    // (the shell's whole side, none of the page's script).
    const std::string floor_headers_call =
        "fetch('ipc://localhost/echo', {method: 'POST', body: '{}', headers: {'Content-Type': "
        "'application/json', 'Shell-Callback': '1', 'Shell-Error': '2', 'Shell-Invoke-Key': "
        "'01234567890123456789'}}).then((r) => r.json())";
    // The floor doing the protocol's own work: the bridge's request headers, the
    // shell-side reads and the reply headers, read by the page as the bridge's page
    // script reads them.
    const std::string protocol_floor_call =
        "fetch('ipc://localhost/protocol', {method: 'POST', body: '{}', headers: "
        "{'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2', "
        "'Shell-Invoke-Key': '01234567890123456789'}}).then((r) => { "
        "r.headers.get('Shell-Response'); r.headers.get('Content-Type'); return r.json(); })";
    const std::string bare_bridge_call =
        "fetch('ipc://localhost/plugin%3Atest%7Cnoop', {method: 'POST', body: '{}', headers: "
        "{'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2', "
        "'Shell-Invoke-Key': KEY}}).then((r) => r.json())";

    std::vector<double> floor_sequential, floor_parallel, bridge_sequential, bridge_parallel;
    std::vector<double> headers_sequential, bare_sequential, script_floor, script_bridge;
    double floor_cpu = 0, bridge_cpu = 0;
    const int calls_per_round = sequential_calls + parallel_calls + 40;  // with the warm-ups
    std::vector<double> sequential_ratios, parallel_ratios;
    std::vector<double> protocol_sequential, protocol_parallel, protocol_parallel_ratios;
    for (int round = 0; round < rounds; ++round) {
        auto measure_floor = [&] {
            double start = cpu_microseconds();
            floor_sequential.push_back(on_floor(round_trips(floor_call, sequential_calls, 1)));
            floor_parallel.push_back(on_floor(round_trips(floor_call, parallel_calls, in_flight)));
            floor_cpu += (cpu_microseconds() - start) / (rounds * calls_per_round);
            protocol_sequential.push_back(
                on_floor(round_trips(protocol_floor_call, sequential_calls, 1)));
            protocol_parallel.push_back(
                on_floor(round_trips(protocol_floor_call, parallel_calls, in_flight)));
        };
        auto measure_bridge = [&] {
            double start = cpu_microseconds();
            bridge_sequential.push_back(on_bridge(round_trips(bridge_call, sequential_calls, 1)));
            bridge_parallel.push_back(
                on_bridge(round_trips(bridge_call, parallel_calls, in_flight)));
            bridge_cpu += (cpu_microseconds() - start) / (rounds * calls_per_round);
        };
        // Whichever side runs second meets a machine the first has warmed or loaded:
        // the sides take turns.
        if (round % 2 == 0) {
            measure_floor();
            measure_bridge();
        } else {
            measure_bridge();
            measure_floor();
        }
        sequential_ratios.push_back(bridge_sequential.back() / floor_sequential.back());
        parallel_ratios.push_back(bridge_parallel.back() / floor_parallel.back());
        protocol_parallel_ratios.push_back(bridge_parallel.back() / protocol_parallel.back());
        headers_sequential.push_back(
            on_floor(round_trips(floor_headers_call, sequential_calls, 1)));
        bare_sequential.push_back(on_bridge(round_trips(bare_bridge_call, sequential_calls, 1)));
        script_floor.push_back(on_floor(answered_in_page(
            "fetch('ipc://localhost/echo', {method: 'POST', body: '{}', headers: {'Content-Type': "
            "'application/json'}}).then((r) => r.json())")));
        script_bridge.push_back(on_bridge(answered_in_page(bridge_call)));
    }
    double floor_bytes =
        on_floor(throughput("fetch('ipc://localhost/bytes', {method: 'POST', body: "
                            "'{}'}).then((r) => r.arrayBuffer())"));
    double bridge_bytes = on_bridge(
        throughput("S.invoke('plugin:test|bytes', {size: " + std::to_string(reply_bytes) + "})"));

    // The message handler path: the page's scheme fetches fail once, then every call
    // goes through window.ipc.
    bridge->run(
        "const real = window.fetch; window.fetch = (u, i) => String(u).startsWith('ipc:') "
        "? Promise.reject(new TypeError('off')) : real(u, i); "
        "await S.invoke('plugin:test|noop').catch(() => {}); return 1;");
    std::vector<double> handler_sequential, handler_parallel;
    for (int round = 0; round < rounds; ++round) {
        handler_sequential.push_back(on_bridge(round_trips(bridge_call, sequential_calls, 1)));
        handler_parallel.push_back(on_bridge(round_trips(bridge_call, parallel_calls, in_flight)));
    }

    const double seq_floor = median(floor_sequential), par_floor = median(floor_parallel);
    const double seq_bridge = median(bridge_sequential), par_bridge = median(bridge_parallel);
    std::printf("page-to-shell round trips per second (median of %d rounds)\n", rounds);
    std::printf("                                   one at a time   %d in flight\n", in_flight);
    std::printf("  floor: bare ipc scheme echo      %13.0f   %12.0f\n", seq_floor, par_floor);
    std::printf("  bridge: granted no-op, scheme    %13.0f   %12.0f\n", seq_bridge, par_bridge);
    std::printf("  bridge / floor                   %13.2f   %12.2f   (goal: at least 0.90)\n",
                seq_bridge / seq_floor, par_bridge / par_floor);
    // Each round's own ratio: both of its sides met the same machine.
    auto spread = [](const std::vector<double>& ratios) {
        return std::make_pair(*std::min_element(ratios.begin(), ratios.end()),
                              *std::max_element(ratios.begin(), ratios.end()));
    };
    const auto [seq_low, seq_high] = spread(sequential_ratios);
    const auto [par_low, par_high] = spread(parallel_ratios);
    std::printf(
        "  median of the rounds' own ratios %13.2f   %12.2f   (rounds %.2f-%.2f, %.2f-%.2f)\n",
        median(sequential_ratios), median(parallel_ratios), seq_low, seq_high, par_low, par_high);
    std::printf("  floor doing the protocol's work  %13.0f   %12.0f\n", median(protocol_sequential),
                median(protocol_parallel));
    std::printf("  bridge / that floor              %13.2f   %12.2f   (rounds' own ratios: %.2f)\n",
                seq_bridge / median(protocol_sequential), par_bridge / median(protocol_parallel),
                median(protocol_parallel_ratios));
    std::printf(
        "  parts, one at a time: floor echo with the bridge's headers %.0f, the bridge's "
        "request by a bare fetch %.0f\n",
        median(headers_sequential), median(bare_sequential));
    std::printf(
        "  page script alone (fetch answered in the page), calls per second: floor %.0f, "
        "bridge %.0f\n",
        median(script_floor), median(script_bridge));
    std::printf("  bridge: message handler path     %13.0f   %12.0f\n", median(handler_sequential),
                median(handler_parallel));
    std::printf("CPU per round trip, all processes: floor %.0f us, bridge %.0f us\n", floor_cpu,
                bridge_cpu);
    std::printf(
        "4 MiB byte reply, built afresh on every call on both sides: bridge %.0f MiB/s, "
        "bare scheme %.0f MiB/s\n",
        bridge_bytes, floor_bytes);
    return 0;
}
