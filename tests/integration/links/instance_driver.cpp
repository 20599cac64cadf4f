// A stand-in for the program's start-up as far as links go, for tests and benchmarks
// that need two real processes: claims the single instance with its own command line,
// then either reports the forward and exits 0, or keeps running as an instance and
// prints, one line each, what a page and the window would receive:
//   claim: serving | claim: no-service | claim: forwarded
//   current <get_current answer as JSON>
//   call <{"argv": [...], "cwd": "..."}>
//   event <name> <payload>          (only once the relay is subscribed, as in the program)
//   window show+focus | window show_main_window
//   ready
// The bus identifier comes from LINKS_DRIVER_IDENTIFIER (default app.pelorin.desktop).
// Runs until SIGTERM.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/environment.h"
#include "desktop/single_instance.h"
#include "links/deep_links.h"

namespace {

using namespace pelorin;
using namespace pelorin::desktop;
using namespace pelorin::links;

std::mutex output_mutex;

void print_line(const std::string& line) {
    std::lock_guard lock(output_mutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    const auto env = Environment::current();
    const std::string identifier =
        env.get("LINKS_DRIVER_IDENTIFIER").value_or("app.pelorin.desktop");

    const auto entry = nlohmann::json::parse(R"({"desktop": {"schemes": ["pelorin", "mailto"]}})");
    auto settings = read_desktop_link_settings(&entry);
    if (!settings) {
        std::fprintf(stderr, "%s\n", settings.error().message.c_str());
        return 101;
    }

    // Until the relay is subscribed, an emitted event reaches nobody.
    std::atomic<bool> relay_subscribed{false};
    EventEmitter to_pages = [](std::string_view event, const std::string& payload) -> Status {
        print_line("event " + std::string(event) + " " + payload);
        return {};
    };
    EventEmitter emitter = [&](std::string_view event, const std::string& payload) -> Status {
        if (!relay_subscribed) {
            return {};
        }
        (void)to_pages(event, payload);
        if (event == kNewUrlEvent) {
            relay_deep_links(payload, to_pages, [] { print_line("window show+focus"); });
        }
        return {};
    };
    LinkState links(std::move(*settings), emitter);

    SingleInstanceRequest request{
        identifier, arguments, [&](const SecondInstanceCall& call) {
            print_line("call " + nlohmann::json{{"argv", call.argv}, {"cwd", call.cwd}}.dump());
            handle_second_instance(&links, call, [] { print_line("window show_main_window"); });
            print_line("current " + links.current_json().dump());
        }};
    auto claim = claim_single_instance(std::move(request), env);
    if (!claim) {
        std::fprintf(stderr,
                     "Pelorin could not start: failed to initialize plugin `single-instance`: %s\n",
                     claim.error().message.c_str());
        return 101;
    }
    if (std::holds_alternative<ForwardedToRunningInstance>(*claim)) {
        print_line("claim: forwarded");
        return 0;
    }
    print_line(std::holds_alternative<ServingInstance>(*claim) ? "claim: serving"
                                                               : "claim: no-service");

    handle_own_command_line(links, arguments);
    print_line("current " + links.current_json().dump());
    relay_subscribed = true;
    print_line("ready");
    for (;;) {
        pause();
    }
}
