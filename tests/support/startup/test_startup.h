// The program's whole start-up in this process, the launch steps and the web-view
// application, with some parts replaced (tests of its failure paths, benchmarks).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/embedded_context.h"
#include "launch/launch.h"
#include "shell/run_app.h"

namespace pelorin {

// The launch steps with `build_context` on the context thread, or the compiled-in
// context in full when it is empty.
Launch run_launch_steps(std::vector<std::string> args,
                        const std::function<EmbeddedContext()>& build_context);

// The launch steps (with overrides.build_context), then run_webview_app.
[[noreturn]] void run_app_with(std::vector<std::string> args, StartupOverrides overrides);

}  // namespace pelorin
