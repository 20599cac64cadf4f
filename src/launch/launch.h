// The program's launch: the steps that come before the single-instance decision. They
// need GTK and GLib/GIO only, so a launch that forwards its command line to the running
// instance ends here without ever loading the web engine.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/process_end.h"
#include "config/embedded_context.h"
#include "launch/instance_relay.h"
#include "launch/own_link_registration.h"

namespace pelorin {

// Runs `build` on a thread of its own with an 8 MiB stack and waits for it. A thread
// that cannot be made or joined, or a build that throws, is a fatal stop.
EmbeddedContext build_context_on_thread(const std::function<EmbeddedContext()>& build);

// What the launch hands to the web-view application of a first instance.
struct Launch {
    std::vector<std::string> args;  // the process's argument vector, program path first
    std::string invoke_key;
    EmbeddedContext context;
    // The single-instance name owned and served, its calls held back until the
    // application attaches its handler; empty when there is no usable bus (run alone).
    ClaimedInstance claim;
    // The registration of the program's link scheme, when the launch has started it;
    // the setup routine registers the scheme itself when this is empty.
    std::shared_ptr<OwnLinkRegistration> link_registration;
};

// Draws the invoke key, builds the embedded context on its own thread with
// `build_context` (not empty), initialises GTK and claims the single-instance name, in
// this order. A launch that finds the name taken forwards its command line to the
// running instance and ends with status 0; every failure is a fatal stop with status
// 101. Returns only in a first instance.
Launch run_launch_steps_with(std::vector<std::string> args,
                             const std::function<EmbeddedContext()>& build_context);

// The program file's launch: the same steps with the compiled-in context as far as a
// launch reads it (build_launch_context). The web-view library completes it
// (launch/completion) before it builds the application, so a launch that forwards never
// builds the rest, nor loads the libraries that only the rest needs.
Launch run_program_launch_steps(std::vector<std::string> args);

}  // namespace pelorin
