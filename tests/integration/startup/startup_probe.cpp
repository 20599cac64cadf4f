// The program's start-up with parts replaced, to watch its failure paths and its
// timing from outside:
//   startup_probe panic        the context build fails
//   startup_probe marker       the context build reports on stderr, then succeeds
//   startup_probe ready-exit   the setup routine prints the time it ran and exits 0
//   startup_probe setup-fails  the setup routine returns an error
//   startup_probe setup-throws the setup routine throws
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

#include "app/application.h"
#include "test_startup.h"

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    pelorin::StartupOverrides overrides;
    if (mode == "panic") {
        overrides.build_context = []() -> pelorin::EmbeddedContext {
            throw std::runtime_error("broken compiled-in data");
        };
    } else if (mode == "marker") {
        overrides.build_context = [] {
            std::fputs("context built\n", stderr);
            return pelorin::build_embedded_context(pelorin::AssetTables{});
        };
    } else if (mode == "ready-exit") {
        overrides.setup = [](pelorin::Application& app) -> pelorin::Status {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("ready %lld\n",
                        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            app.exit(0);
            return {};
        };
    } else if (mode == "setup-fails") {
        overrides.setup = [](pelorin::Application&) -> pelorin::Status {
            return pelorin::fail("no luck");
        };
    } else if (mode == "setup-throws") {
        overrides.setup = [](pelorin::Application&) -> pelorin::Status {
            throw std::runtime_error("thrown in setup");
        };
    }
    pelorin::run_app_with(std::vector<std::string>(argv, argv + argc), std::move(overrides));
}
