// The window "main" with the web application, and the two operations that bring it
// back or send it to the tray.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "app/window.h"

namespace pelorin {

// The web application's address: scheme and host, compiled in.
inline constexpr std::string_view APP = PELORIN_APP_URL;
inline constexpr std::string_view kMainWindowLabel = "main";

// "Mozilla/5.0 (" + platform + ") AppleWebKit/605.1.15 (KHTML, like Gecko) PelorinDesktop/"
// + the package version.
std::string compose_user_agent();

// True when the argument list holds "--hidden" exactly (the scan stops at the first).
bool starts_hidden(const std::vector<std::string>& args);

// The options of the window "main" (without its handlers).
WebviewWindowOptions main_window_options(const Application& app, std::string address);

// Finds "main" and sends it show, unminimize and focus, in that order; a page that
// failed to load for the network's sake is loaded again at once. Any thread; failures
// are dropped.
void show_main_window(const ApplicationHandle& app);

// The close-to-tray handler of "main": a close request hides the window instead.
void hide_on_close(Window& main_window, const WindowEvent& event);

// The close handler of "main" when there is no tray to bring a hidden window back: a
// close request ends the program with status 0.
void quit_on_close(const ApplicationHandle& app, const WindowEvent& event);

}  // namespace pelorin
