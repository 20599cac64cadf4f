// Prints how long a forwarding launch of the links tests' driver takes against a running
// first instance, on a private session bus, next to the floor of one GIO process making
// one D-Bus call. It times the test driver, not the program: the driver links only the
// GLib/GIO part of the program, so the program's own start-up is not in these figures.
//   exec -> exit 0 of the forwarding launch,
//   exec -> the running instance relaying "pelorin-link",
//   exec -> exit 0 of the floor program.
// Figures only; it fails only when it cannot run.
//   links_forward_bench DRIVER FLOOR [RUNS]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "child_process.h"
#include "desktop/environment.h"
#include "private_bus.h"

extern char** environ;

namespace {

using namespace pelorin;
using Clock = std::chrono::steady_clock;

struct Launch {
    Clock::time_point started;
    pid_t pid = -1;
};

// Standard output and error go to /dev/null, so the figures measure the launch only.
Launch launch(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto argv_c = test_support::c_strings(argv);
    auto envp = test_support::c_strings(env);
    Launch result;
    result.started = Clock::now();
    if (posix_spawn(&result.pid, argv_c[0], &actions, nullptr, argv_c.data(), envp.data()) != 0) {
        result.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

bool ended_with_zero(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void print_figures(const char* what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double fraction) {
        return samples[static_cast<std::size_t>(fraction *
                                                static_cast<double>(samples.size() - 1))];
    };
    std::printf("%-44s median %7.2f ms   p90 %7.2f ms   min %7.2f ms   (%zu runs)\n", what, at(0.5),
                at(0.9), samples.front(), samples.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DRIVER FLOOR [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string driver = argv[1];
    const std::string floor = argv[2];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 40;

    test_support::PrivateBus bus;
    auto env = desktop::Environment::current();
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    const auto env_entries = env.entries();

    test_support::ChildProcess first({driver}, env_entries);
    if (!first.lines_until("ready")) {
        std::fprintf(stderr, "the first instance did not start\n");
        return 1;
    }

    std::vector<double> to_exit;
    std::vector<double> to_link;
    for (int i = 0; i < runs; ++i) {
        const auto second = launch({driver, "pelorin://bench/" + std::to_string(i)}, env_entries);
        if (second.pid < 0) {
            return 1;
        }
        std::optional<Clock::time_point> linked;
        while (auto line = first.next_line(std::chrono::seconds(10))) {
            if (line->starts_with("event pelorin-link ")) {
                linked = Clock::now();
            }
            if (line->starts_with("current ")) {
                break;
            }
        }
        if (!ended_with_zero(second.pid) || !linked) {
            std::fprintf(stderr, "a forwarding launch failed\n");
            return 1;
        }
        to_exit.push_back(ms(Clock::now() - second.started));
        to_link.push_back(ms(*linked - second.started));
    }

    std::vector<double> floor_exit;
    for (int i = 0; i < runs; ++i) {
        const auto call = launch(
            {floor, "app.pelorin.desktop.SingleInstance", "/app/pelorin/desktop/SingleInstance"},
            env_entries);
        if (call.pid < 0 || !ended_with_zero(call.pid)) {
            std::fprintf(stderr, "the floor program failed\n");
            return 1;
        }
        floor_exit.push_back(ms(Clock::now() - call.started));
    }

    // The second launch is the links tests' driver, not pelorin-desktop: the figures leave
    // out the program's own start-up (WebKit and GTK loading, the compiled-in context).
    std::printf(
        "forwarding launches are the links test driver (%s), which links only the\n"
        "GLib/GIO part of the program; pelorin-desktop itself is not timed here\n",
        driver.c_str());
    print_figures("test driver forwarding: exec -> exit 0", to_exit);
    print_figures("test driver forwarding: exec -> \"pelorin-link\"", to_link);
    print_figures("floor (GIO + one D-Bus call): exec -> exit 0", floor_exit);
    first.terminate();
    return 0;
}
