#include "shell/setup_app.h"

#include "shell/deep_link_plugin.h"
#include "shell/download_policy.h"
#include "shell/load_retry.h"
#include "shell/main_window.h"
#include "shell/tray.h"
#include "shell/web_handlers.h"
#include "url/url.h"

namespace pelorin {

Status setup_app(Application& app) {
    // The desktop hands "pelorin" links to this program from now on. Redone at every
    // start, so a moved program file is registered again. A failure (xdg-mime missing,
    // a tool failing) stops the program before any window exists.
    if (auto registered = register_own_link_scheme(app); !registered) {
        return registered;
    }

    // Each web-view handler owns a handle of its own.
    ApplicationHandle navigation_owner = app.handle();
    ApplicationHandle download_owner = app.handle();

    // The compiled-in address; a build with an address that does not parse stops here.
    auto address = url::Url::parse(APP);
    if (!address) {
        return failf("invalid URL: {}", APP);
    }

    // Navigation stays inside the web application and downloads go to the download
    // folder. Requests to open a new window get no handler, so the engine opens none.
    WebviewWindowOptions options = main_window_options(app, address->href());
    options.navigation_handler = make_navigation_handler(std::move(navigation_owner));
    options.download_handler = make_download_handler(std::move(download_owner));
    options.download_destination = &download_destination;

    // The window and its web view; the page starts loading, also when it starts hidden.
    auto created = app.create_webview_window(std::move(options));
    if (!created) {
        return std::unexpected(created.error());
    }
    std::shared_ptr<Window> main_window = std::move(*created);

    // A page that the network keeps from loading (a login before the network is up) is
    // loaded again by itself, and at once when the window is brought forward.
    app.manage(FailedLoadRetry::attach(*main_window));

    // Links announced by the links plug-in reach the page as "pelorin-link" and
    // bring the window forward.
    subscribe_link_relay(app, main_window);

    // The tray icon with its "open" and "quit" menu in the user's language: the only
    // way back to a hidden window besides a second launch.
    auto tray = setup_tray(app);
    if (!tray) {
        return std::unexpected(tray.error());
    }

    // Close-to-tray. Without a tray a hidden window could not be brought back, nor
    // the program ended but by a signal: the close button then ends it. The close
    // handler comes after the tray only to know which; no close request can come in
    // between, as both happen in this one turn of the main loop. The handlers hold the
    // window and the application weakly, so that they keep neither alive on their own.
    if (*tray) {
        std::weak_ptr<Window> weak = main_window;
        main_window->add_event_handler([weak](const WindowEvent& event) {
            if (auto window = weak.lock()) {
                hide_on_close(*window, event);
            }
        });
    } else {
        std::weak_ptr<Application> weak = app.weak_from_this();
        main_window->add_event_handler([weak](const WindowEvent& event) {
            if (auto application = weak.lock()) {
                quit_on_close(ApplicationHandle(std::move(application)), event);
            }
        });
    }
    return {};
}

}  // namespace pelorin
