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

// What a test or benchmark may put in place of the program's own parts. The web-view
// application reads only `setup`; `build_context` is for the launch steps of a test's
// start-up (tests/support/startup).
struct StartupOverrides {
    std::function<EmbeddedContext()> build_context;
    std::function<Status(Application&)> setup;
};

// Registers the plug-ins, prepares the bridge transport script, builds the application
// around what the launch made and runs it. The program's web-view library enters here.
[[noreturn]] void run_webview_app(Launch launch, StartupOverrides overrides);

}  // namespace pelorin
