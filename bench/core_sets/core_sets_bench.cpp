// Round trips per second of path and image commands through the page bridge, beside a
// granted no-op command of the same bridge: what the command itself adds to a page call.
// All run in one web view, one call at a time, in short rounds whose order turns each
// time so that the load of the machine falls on all alike; the medians are printed with
// each command's time per call relative to the no-op's. On a busy machine those ratios
// wander by more than the commands cost, so the shell-side time of each command's body
// (its arguments read, its work done, its answer made; no page, no bridge) is measured
// as well. Prints figures; never fails on a speed.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge_test_app.h"
#include "commands/image_commands.h"
#include "commands/path_commands.h"
#include "commands/resources_commands.h"

namespace {

using Json = nlohmann::json;
using pelorin::testing::BridgeTestApp;

constexpr int rounds = 21;
constexpr int calls_per_round = 300;
constexpr int body_calls = 20000;

struct Command {
    const char* label;
    std::string call;  // page expression; `rid` names a 16x16 image of the page
    std::string set;   // the set and command whose body is timed on its own ("" for none)
    std::string command;
    std::string args;  // JSON; "RID" stands for the image's id
};

// Page code that makes `call()` `total` times one after the other and returns the calls
// per second.
std::string round_trips(const std::string& call, int total) {
    return "const rid = window.__benchRid;\n"
           "const call = () => " +
           call + ";\n" +
           "for (let i = 0; i < 20; i++) await call();\n"  // warm-up
           "const start = performance.now();\n"
           "for (let i = 0; i < " +
           std::to_string(total) +
           "; i++) await call();\n"
           "return " +
           std::to_string(total) + " / ((performance.now() - start) / 1000);\n";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Microseconds per run of a command's body, called as the bridge calls it from the
// page of the window "main".
double body_microseconds(pelorin::Application& app, const Command& command, const Json& rid) {
    using namespace pelorin::commands;
    CommandTable table = command.set == "path"    ? make_path_commands()
                         : command.set == "image" ? make_image_commands()
                                                  : make_resources_commands();
    const CommandRow* row = table.find(command.command);
    if (row == nullptr) {
        return -1;
    }
    std::string args = command.args;
    if (auto at = args.find("RID"); at != std::string::npos) {
        args.replace(at, 3, rid.dump());
    }
    pelorin::Invocation call;
    call.command = command.command;
    call.args = Json::parse(args);
    call.caller = pelorin::CallerInfo{"main", "main", pelorin::testing::app_url() + "/"};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < body_calls; ++i) {
        if (!row->body(app, call)) {
            return -1;
        }
    }
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / body_calls;
}

}  // namespace

int main() {
    const std::string url = pelorin::testing::app_url() + "/index.html?bench";
    auto app = BridgeTestApp::start(url);
    if (!app || app->run("return location.href;") != url) {
        std::fprintf(stderr, "the application or its page did not start\n");
        return 1;
    }
    Json rid = app->run(
        "window.__benchRid = await S.invoke('plugin:image|new', "
        "{rgba: Array.from({length: 16 * 16 * 4}, (_, i) => i % 256), width: 16, height: 16});"
        "return window.__benchRid;");
    if (!rid.is_number()) {
        std::fprintf(stderr, "image new failed: %s\n", rid.dump().c_str());
        return 1;
    }
    const std::vector<Command> commands{
        {"granted no-op (plugin:test|noop)", "S.invoke('plugin:test|noop')", "", "", ""},
        {"path join", "S.invoke('plugin:path|join', {paths: ['/a', 'b/../c', 'd']})", "path",
         "join", R"({"paths": ["/a", "b/../c", "d"]})"},
        {"path normalize", "S.invoke('plugin:path|normalize', {path: 'a/b/../c/./d/'})", "path",
         "normalize", R"({"path": "a/b/../c/./d/"})"},
        {"path resolve", "S.invoke('plugin:path|resolve', {paths: ['a', '../b']})", "path",
         "resolve", R"({"paths": ["a", "../b"]})"},
        {"path basename", "S.invoke('plugin:path|basename', {path: '/a/b/c.txt', ext: '.txt'})",
         "path", "basename", R"({"path": "/a/b/c.txt", "ext": ".txt"})"},
        {"path resolve_directory Download",
         "S.invoke('plugin:path|resolve_directory', {directory: 7})", "path", "resolve_directory",
         R"({"directory": 7})"},
        {"path resolve_directory AppConfig",
         "S.invoke('plugin:path|resolve_directory', {directory: 13})", "path", "resolve_directory",
         R"({"directory": 13})"},
        {"path resolve_directory Resource",
         "S.invoke('plugin:path|resolve_directory', {directory: 11})", "path", "resolve_directory",
         R"({"directory": 11})"},
        {"image size", "S.invoke('plugin:image|size', {rid})", "image", "size", R"({"rid": RID})"},
        {"image rgba (1 KiB bytes)", "S.invoke('plugin:image|rgba', {rid})", "image", "rgba",
         R"({"rid": RID})"},
        {"image new + resources close",
         "S.invoke('plugin:image|new', {rgba: [1, 2, 3, 4], width: 1, height: 1})"
         ".then((r) => S.invoke('plugin:resources|close', {rid: r}))",
         "", "", ""},
    };
    std::vector<std::vector<double>> rates(commands.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < commands.size(); ++k) {
            const std::size_t i = (k + static_cast<std::size_t>(round)) % commands.size();
            Json rate =
                app->run(round_trips(commands[i].call, calls_per_round), std::chrono::minutes(2));
            rates[i].push_back(rate.is_number() ? rate.get<double>() : -1);
        }
    }
    const double noop = median(rates[0]);
    std::printf("page-to-shell round trips, one at a time (median of %d rounds of %d calls)\n",
                rounds, calls_per_round);
    std::printf("  %-36s %10s %12s %10s %14s %12s\n", "command", "calls/s", "us per call",
                "/ no-op", "body us/call", "trip+body");
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const double rate = median(rates[i]);
        if (commands[i].set.empty()) {
            std::printf("  %-36s %10.0f %12.1f %10.2f %14s %12s\n", commands[i].label, rate,
                        1e6 / rate, noop / rate, "-", "-");
            continue;
        }
        const double body = body_microseconds(*app->app, commands[i], rid);
        // The no-op's round trip with this command's body added, over the no-op's.
        std::printf("  %-36s %10.0f %12.1f %10.2f %14.2f %12.3f\n", commands[i].label, rate,
                    1e6 / rate, noop / rate, body, (1e6 / noop + body) / (1e6 / noop));
    }
    std::printf(
        "goal: every single-call path and image command within 1.10 of the no-op "
        "(\"image new + resources close\" is two calls)\n");
    return 0;
}
