// A first instance whose launch pauses between the single-instance claim and the build
// of the web-view application, so that a test can forward a launch to it while it is
// still starting. Prints "claimed" once the name is owned, waits until the file named by
// its argument exists, then builds and runs the application; once the file ARG.stop exists
// it prints the links plug-in's current link ("current none" or "current URL...") and
// exits with 0.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "launch/launch.h"
#include "links/deep_links.h"
#include "test_startup.h"

namespace {

void print_current_link(pelorin::Application& app) {
    std::string text = "current";
    auto links = app.state<pelorin::links::LinkState>();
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
}

}  // namespace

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
    overrides.setup = [go](pelorin::Application& app) -> pelorin::Status {
        // The link is read only once the test has seen the forwarding launch end: its
        // call is delivered on the service thread after the build, so a read at set-up
        // could come before it. Exiting only then also keeps the reply of that call from
        // being cut off by this process's exit.
        struct Stop {
            std::string path;
            std::weak_ptr<pelorin::Application> app;
        };
        auto* stop = new Stop{go.empty() ? std::string() : go + ".stop", app.weak_from_this()};
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 10,
            [](gpointer data) -> gboolean {
                auto* s = static_cast<Stop*>(data);
                if (!s->path.empty() && ::access(s->path.c_str(), F_OK) != 0) {
                    return G_SOURCE_CONTINUE;
                }
                if (auto running = s->app.lock()) {
                    print_current_link(*running);
                    running->exit(0);
                }
                return G_SOURCE_REMOVE;
            },
            stop, [](gpointer data) { delete static_cast<Stop*>(data); });
        return {};
    };
    pelorin::run_webview_app(std::move(launch), std::move(overrides));
}
