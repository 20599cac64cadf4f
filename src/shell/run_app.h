// The continuation of a first instance's launch: the web-view application put together
// in its fixed order and run on the GTK main loop. Never returns.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/embedded_context.h"
#include "launch/launch.h"

namespace pelorin {

class Application;

// What a test or benchmark may put in place of the program's own parts.
struct StartupOverrides {
    std::function<EmbeddedContext()> build_context;
    std::function<Status(Application&)> setup;
};

// Registers the plug-ins, prepares the bridge transport script, builds the application
// around what the launch made and runs it. The program's web-view library enters here.
[[noreturn]] void run_webview_app(Launch launch, StartupOverrides overrides);

// The program's whole start-up in this process, with some parts replaced (tests of its
// failure paths, benchmarks): the launch steps, then run_webview_app.
[[noreturn]] void run_app_with(std::vector<std::string> args, StartupOverrides overrides);

}  // namespace pelorin
