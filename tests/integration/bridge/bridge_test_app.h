// A running application with the page bridge installed and one window on a page of the
// local HTTPS test web application, for end-to-end tests and benchmarks. Besides the
// program's own command sets it registers the set "test", granted like "plugin:app|name",
// whose commands exercise the bridge (echo, sizes, slow answers, channels, the order of
// calls).
// Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application.h"

namespace pelorin::testing {

// How many times the test command "slow" has started.
std::size_t slow_runs();

// The web application's address (PELORIN_APP_URL, else the compiled-in default).
std::string app_url();
// Another origin of the test web application, which no grant covers.
std::string other_url();

struct BridgeTestApp {
    std::shared_ptr<Application> app;
    std::shared_ptr<Window> window;

    // Builds the application and opens the window "main" on `url`; waits for the load.
    static std::unique_ptr<BridgeTestApp> start(const std::string& url);

    // Loads a page in the window and waits until it has finished loading.
    bool load(const std::string& url, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Runs an async function body in the page (await allowed) and returns its result as
    // JSON; an exception of the page gives {"exception": message}.
    nlohmann::json run(const std::string& body,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
};

// Runs an async function body in the web view's page and returns its result as JSON;
// an exception of the page gives {"exception": message}.
nlohmann::json run_in_page(WebKitWebView* webview, const std::string& body,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Iterates the main loop until the predicate holds or the time is up.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
void spin_for(std::chrono::milliseconds duration);

// Runs xdotool with the arguments while the main loop turns; true when it succeeded.
bool xdotool(std::vector<std::string> args);

// Helpers every page body may use: S (the bridge object), settle(promise) giving
// {ok: value} or {error: reason}, sleep(ms), KEY (the run's invoke key).
std::string page_prelude(const Application& app);

// The context menu that is open now, if any.
GtkWidget* open_context_menu();

}  // namespace pelorin::testing
