// Hands an address or a file to the desktop's opener programs. The first launcher of
// the chain that works wins; the launcher, not this program, chooses the application.
// Programs are started with argument vectors, never through a shell. Nothing here
// waits: the launchers are watched from the default main context, and the outcome is
// reported there. Touches no GTK.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "desktop/environment.h"

namespace pelorin::desktop {

struct Launcher {
    std::string_view program;
    // Arguments that go before the target ("open" for gio, "--" for the KDE openers,
    // so that a target beginning with "-" is not read as an option).
    std::vector<std::string_view> leading_args;
};

// In the order they are tried.
const std::array<Launcher, 6>& opener_chain();

struct LaunchTiming {
    // A launcher still running after this long has taken the job (it may be waiting
    // for the application it started); it ends the search with success.
    std::chrono::milliseconds settle{250};
};

// How a search ended; called once, on the default main context.
using LaunchDone = std::function<void(Status)>;

// Starts the launchers of `chain` one after the other with `target` as the last
// argument, each detached from this program as the leader of a new session and process
// group (so that a terminal's signals and this program's end do not reach it). One that
// cannot be started, or that exits unsuccessfully within `timing.settle`, gives way to
// the next; one that exits successfully or is still running after `timing.settle` ends
// the search with success. When every launcher fails, `done` gets the last failure.
// Returns at once: the search runs on the default main context (starting inline when
// the caller is that context's thread), whose loop must run for it to go on. Every
// launcher is reaped when it ends, however long it runs. The programs are looked up in
// PATH of `env` and run with `env`. Any thread.
void open_with_launchers(std::string_view target, const std::vector<Launcher>& chain,
                         const Environment& env, LaunchTiming timing = {}, LaunchDone done = {});

// An address (its serialised text) in the system browser / a file with its default
// application, through the opener chain and this process's environment.
void open_url_in_browser(std::string_view url, LaunchDone done = {});
void open_path_with_default_app(std::string_view path, LaunchDone done = {});

}  // namespace pelorin::desktop
