// The links plug-in and the shell's side of links: the plug-in's set-up (settings,
// links state, this process's own command line), the registration of the program's
// own scheme with the desktop, and the relay that turns announced links into page
// events.
#pragma once

#include <memory>
#include <string_view>

#include "app/application.h"
#include "app/plugin.h"
#include "app/window.h"
#include "desktop/environment.h"
#include "launch/own_link_registration.h"
#include "links/deep_links.h"

namespace pelorin {

// Reads the "deep-link" settings (another shape fails the set-up), keeps the links
// state and the recorded environment with the application, and applies the link rule
// to this process's own command line. No page exists yet, so a link given here is only
// stored as the current link.
PluginSetup make_deep_link_setup(std::shared_ptr<const desktop::Environment> environment);

// Emits through the application's event bus to every web view and every in-process
// listener; holds the application weakly. Any thread.
links::EventEmitter emitter_to_all_webviews(const Application& app);

// Writes or updates the link-handler entry for `kOwnLinkScheme` and makes it the
// desktop's default; blocks on the desktop's tools, however long they take (up to
// the start-up bound against a tool that never ends). When the launch has started the
// registration already, waits for that one's outcome instead. Holds its turn in the
// application's registration queue throughout. Main thread, during setup.
[[nodiscard]] Status register_own_link_scheme(Application& app);

// Subscribes the relay of "deep-link://new-url": each link emitted as "pelorin-link",
// then `main_window` shown and focused. The listener owns the window.
void subscribe_link_relay(Application& app, std::shared_ptr<Window> main_window);

}  // namespace pelorin
