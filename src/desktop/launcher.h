// Hands an address or a file to the desktop's opener programs. The first launcher of
// the chain that works wins; the launcher, not this program, chooses the application.
// Programs are started with argument vectors, never through a shell. Safe from any
// thread; touches no GTK.
#pragma once

#include <array>
#include <chrono>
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
    std::chrono::milliseconds poll{10};
};

// Starts each launcher of `chain` in turn with `target` as its last argument, each
// detached from this program as the leader of a new session and process group (so
// that a terminal's signals and this program's end do not reach it). One that cannot
// be started, or that exits unsuccessfully within `timing.settle`, gives way to the
// next; one that exits successfully or is still running after `timing.settle` ends
// the search with success. When every launcher fails, the last failure is returned.
// The programs are looked up in PATH of `env` and run with `env`.
[[nodiscard]] Status open_with_launchers(std::string_view target,
                                         const std::vector<Launcher>& chain, const Environment& env,
                                         LaunchTiming timing = {});

// An address (its serialised text) in the system browser / a file with its default
// application, through the opener chain and this process's environment.
[[nodiscard]] Status open_url_in_browser(std::string_view url);
[[nodiscard]] Status open_path_with_default_app(std::string_view path);

}  // namespace pelorin::desktop
