// A first instance whose launch pauses between the single-instance claim and the build
// of the web-view application, so that a test can forward a launch to it while it is
// still starting. Prints "claimed" once the name is owned, waits until the file named by
// its argument exists, then builds and runs the application; once the loop is ready it prints the
// links plug-in's current link ("current none" or "current URL...") and exits with 0.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include "app/application.h"
#include "desktop/deep_links.h"
#include "launch/launch.h"
#include "shell/run_app.h"

int main(int argc, char** argv) {
    pelorin::Launch launch =
        pelorin::run_launch_steps(std::vector<std::string>(argv, argv + argc), {});
    std::printf("claimed %s\n", launch.claim.service ? "serving" : "alone");
    std::fflush(stdout);
    const std::string go = argc > 1 ? argv[1] : "";
    while (!go.empty() && ::access(go.c_str(), F_OK) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    pelorin::StartupOverrides overrides;
    overrides.setup = [](pelorin::Application& app) -> pelorin::Status {
        std::string text = "current";
        auto links = app.state<pelorin::desktop::LinkState>();
        auto current = links ? links->current() : std::nullopt;
        if (!current) {
            text += " none";
        } else {
            for (const std::string& url : *current) {
                text += " " + url;
            }
        }
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        app.exit(0);
        return {};
    };
    pelorin::run_webview_app(std::move(launch), std::move(overrides));
}
