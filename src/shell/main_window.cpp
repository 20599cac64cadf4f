#include "shell/main_window.h"

#include <algorithm>

#include "shell/load_retry.h"

namespace pelorin {

std::string compose_user_agent() {
    constexpr std::string_view head = "Mozilla/5.0 (";
    constexpr std::string_view platform = "X11; Linux x86_64";
    // The product token carries the package version that the build states once
    // (project(... VERSION) in the top CMakeLists.txt), fixed at compile time.
    constexpr std::string_view tail =
        ") AppleWebKit/605.1.15 (KHTML, like Gecko) PelorinDesktop/" PELORIN_PACKAGE_VERSION;
    std::string agent;
    agent.reserve(head.size() + platform.size() + tail.size());
    agent.append(head).append(platform).append(tail);
    return agent;
}

bool starts_hidden(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--hidden") != args.end();
}

WebviewWindowOptions main_window_options(const Application& app, std::string address) {
    WebviewWindowOptions options;
    options.label = std::string(kMainWindowLabel);
    options.url = std::move(address);
    options.title = "Pelorin";
    options.width = 1280;
    options.height = 860;
    options.min_width = 400;
    options.min_height = 500;
    options.visible = !starts_hidden(app.command_line_args());
    options.user_agent = compose_user_agent();
    return options;
}

void show_main_window(const ApplicationHandle& app) {
    auto window = app->find_window(kMainWindowLabel);
    if (!window || window->webview() == nullptr) {
        return;
    }
    // Focus acts only on a visible window, so it comes last.
    window->show();
    window->unminimize();
    window->focus();
    // A user who brings the window back to a page that could not load wants it now.
    if (auto retry = app->state<FailedLoadRetry>()) {
        retry->retry_now_if_failed();
    }
}

void hide_on_close(Window& main_window, const WindowEvent& event) {
    if (event.kind != WindowEvent::Kind::CloseRequested) {
        return;
    }
    event.cancel_close();
    main_window.hide();
}

void quit_on_close(const ApplicationHandle& app, const WindowEvent& event) {
    if (event.kind != WindowEvent::Kind::CloseRequested) {
        return;
    }
    // The window stays until the loop ends, as it would for the tray's "quit".
    event.cancel_close();
    app->exit(0);
}

}  // namespace pelorin
