// The program's entry: puts the application together in its fixed order and hands
// control to the GTK main loop. Never returns.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/embedded_context.h"

namespace pelorin {

[[noreturn]] void run_app(std::vector<std::string> args);

class Application;

// What a test or benchmark may put in place of the program's own parts.
struct StartupOverrides {
    std::function<EmbeddedContext()> build_context;
    std::function<Status(Application&)> setup;
};

// The same start-up with some parts replaced (tests of its failure paths, benchmarks).
[[noreturn]] void run_app_with(std::vector<std::string> args, StartupOverrides overrides);

}  // namespace pelorin
