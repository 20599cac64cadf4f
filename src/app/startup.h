// Building and running the application: the fixed order of its build and its fatal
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

using SetupRoutine = std::function<Status(Application& app)>;

struct ApplicationBuilder {
    std::string invoke_key;
    std::string transport_script;
    std::vector<Plugin> plugins;  // in registration order
    SetupRoutine setup;
    // Runs once the build has succeeded, before the main loop starts.
    std::function<void(Application& app)> built;
};

// The parts of the shell that the program's entry supplies to the build.
struct ShellParts {
    // Puts the page bridge in place: the event bus and the web-view hooks.
    std::function<void(Application&)> install_bridge;
    // The core command sets, in order; each is set up as it is added.
    std::function<std::vector<Plugin>(Application&)> core_command_sets;
    // The bridge's own channel command set.
    std::function<Plugin(Application&)> channel_command_set;
    // The start of the fatal stop after a failed build, before ": " and the error.
    std::string build_failure;
};

// Builds the application, runs the GTK main loop and ends the process with the exit
// code of the application. GTK is initialised already (the launch did it). A build error is a fatal
// stop with "BUILD_FAILURE: ERROR" (parts.build_failure); a failing setup routine with "Failed to
// setup app: error encountered during setup hook: ERROR".
[[noreturn]] void build_and_run_app(ApplicationBuilder builder, EmbeddedContext context,
                                    ShellParts parts, std::vector<std::string> args);

}  // namespace pelorin
