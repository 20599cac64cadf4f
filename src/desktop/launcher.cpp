#include "desktop/launcher.h"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/glib_error.h"
#include "desktop/process.h"

namespace pelorin::desktop {

namespace {

void start_new_session(gpointer) noexcept { setsid(); }

// A launcher that is still running when we stop watching it is reaped by a thread of
// its own, so that it leaves no zombie behind whenever it ends.
void reap_later(GPid pid) {
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
}

Status run_launcher(const Launcher& launcher, std::string_view target, const Environment& env,
                    LaunchTiming timing) {
    std::vector<std::string> argv_strings;
    argv_strings.emplace_back(launcher.program);
    for (const auto arg : launcher.leading_args) {
        argv_strings.emplace_back(arg);
    }
    argv_strings.emplace_back(target);
    std::vector<gchar*> argv;
    for (auto& text : argv_strings) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    auto env_strings = env.entries();
    std::vector<gchar*> envp;
    for (auto& text : env_strings) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    GPid pid = 0;
    const auto flags =
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH_FROM_ENVP | G_SPAWN_DO_NOT_REAP_CHILD);
    const auto started = with_gerror([&](GError** error) {
        g_spawn_async(nullptr, argv.data(), envp.data(), flags, &start_new_session, nullptr, &pid,
                      error);
    });
    if (!started) {
        return failf("failed to start `{}`: {}", launcher.program, started.error().message);
    }

    const auto deadline = std::chrono::steady_clock::now() + timing.settle;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                return {};
            }
            return std::unexpected(tool_failed(launcher.program, status));
        }
        if (ended == -1 && errno != EINTR) {
            // Someone else reaped it (SIGCHLD ignored): it ran, its verdict is unknown.
            return {};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            reap_later(pid);
            return {};
        }
        std::this_thread::sleep_for(timing.poll);
    }
}

std::vector<Launcher> default_chain() {
    const auto& chain = opener_chain();
    return {chain.begin(), chain.end()};
}

}  // namespace

const std::array<Launcher, 6>& opener_chain() {
    static const std::array<Launcher, 6> chain{{
        {"xdg-open", {}},
        {"gio", {"open"}},
        {"gnome-open", {}},
        {"kde-open6", {"--"}},
        {"kde-open5", {"--"}},
        {"kde-open", {"--"}},
    }};
    return chain;
}

Status open_with_launchers(std::string_view target, const std::vector<Launcher>& chain,
                           const Environment& env, LaunchTiming timing) {
    Status last = fail("no launcher to try");
    for (const auto& launcher : chain) {
        last = run_launcher(launcher, target, env, timing);
        if (last) {
            return last;
        }
    }
    return last;
}

Status open_url_in_browser(std::string_view url) {
    return open_with_launchers(url, default_chain(), Environment::current());
}

Status open_path_with_default_app(std::string_view path) {
    return open_with_launchers(path, default_chain(), Environment::current());
}

}  // namespace pelorin::desktop
