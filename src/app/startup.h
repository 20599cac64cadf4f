// Building and running the application: the fixed order of start-up and its fatal
// stops. Everything here runs on the main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "app/plugin.h"
#include "config/embedded_context.h"

namespace pelorin {

// Writes the message and a line end to standard error and ends the process with 101.
[[noreturn]] void fatal_stop(std::string_view message);

// Runs `build` on a thread of its own with an 8 MiB stack and waits for it. A thread
// that cannot be made or joined, or a build that throws, is a fatal stop.
EmbeddedContext build_context_on_thread(const std::function<EmbeddedContext()>& build);

using SetupRoutine = std::function<Status(Application& app)>;

struct ApplicationBuilder {
    std::string invoke_key;
    std::string transport_script;
    std::vector<Plugin> plugins;  // in registration order
    SetupRoutine setup;
};

// The parts of the shell that the program's entry supplies to the build.
struct ShellParts {
    // Puts the page bridge in place: the event bus and the web-view hooks.
    std::function<void(Application&)> install_bridge;
    // The core command sets, in order; each is set up as it is added.
    std::function<std::vector<Plugin>(Application&)> core_command_sets;
    // The bridge's own channel command set.
    std::function<Plugin(Application&)> channel_command_set;
};

// Builds the application, runs the GTK main loop and ends the process with the exit
// code of the application. A build error is a fatal stop with
// "Pelorin could not start: ERROR"; a failing setup routine with
// "Failed to setup app: error encountered during setup hook: ERROR".
[[noreturn]] void build_and_run_app(ApplicationBuilder builder, EmbeddedContext context,
                                    ShellParts parts, std::vector<std::string> args);

}  // namespace pelorin
