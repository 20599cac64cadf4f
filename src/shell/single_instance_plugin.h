// The single-instance plug-in: one running program per session. Its set-up claims the
// session-bus name, or hands this launch's command line to the running instance and
// ends the process with status 0 before any window or tray icon exists.
#pragma once

#include <memory>

#include "app/application.h"
#include "app/plugin.h"
#include "desktop/environment.h"
#include "desktop/single_instance.h"

namespace pelorin {

// The set-up: the claimed service is kept with the application for the whole run; no
// usable bus means running alone; a failed forward is the set-up's error.
PluginSetup make_single_instance_setup(std::shared_ptr<const desktop::Environment> environment);

// The callback of a forwarded launch, on the service's thread: the link rule when the
// links state exists, then the window "main" shown, unminimized and focused.
void handle_second_instance(const ApplicationHandle& app, const desktop::SecondInstanceCall& call);

}  // namespace pelorin
