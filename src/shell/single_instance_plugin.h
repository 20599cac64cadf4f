// The single-instance plug-in: one running program per session. The launch has already
// claimed the session-bus name (a second launch forwarded its command line and ended
// there, before the web engine was loaded); the set-up adopts that claim.
#pragma once

#include <memory>

#include "app/application.h"
#include "app/plugin.h"
#include "desktop/single_instance.h"
#include "launch/instance_relay.h"

namespace pelorin {

// The plug-in's set-up keeps the claimed service with the application for the whole
// run; without a claim (no usable bus) the program runs alone.
PluginSetup make_single_instance_setup(std::shared_ptr<ClaimedInstance> claim);

// Forwarded calls, held back since the launch claimed the name, go from now on to
// handle_second_instance (nothing to do without a relay). Called once the application is built: the
// links plug-in's state exists then, so a call held during the build still delivers its link.
void serve_second_instances(SecondInstanceRelay* relay, Application& app);

// The callback of a forwarded launch, on the service's thread: the link rule when the
// links state exists, then the window "main" shown, unminimized and focused.
void handle_second_instance(const ApplicationHandle& app, const desktop::SecondInstanceCall& call);

}  // namespace pelorin
