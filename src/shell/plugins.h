// The plug-ins this program registers, in registration order.
#pragma once

#include <memory>
#include <vector>

#include "app/application.h"
#include "app/plugin.h"
#include "desktop/environment.h"
#include "launch/instance_relay.h"

namespace pelorin {

// The process environment as it was when the plug-ins were registered, before the
// application was built. APPIMAGE in particular is read from here, once, so that the
// link-handler entry, the start-at-login entry and the setup routine all name the same
// program.
struct RecordedEnvironment {
    std::shared_ptr<const desktop::Environment> environment;
};

// "single-instance", "deep-link", "opener", "notification", "autostart". Records the
// environment for all of them. The single-instance plug-in adopts `claim`, the name the
// launch claimed (or nothing, when the program runs without the service).
std::vector<Plugin> make_registered_plugins(std::shared_ptr<ClaimedInstance> claim);

// The recorded environment kept with the application by the links plug-in's set-up;
// the environment of this moment when that set-up has not run (a replaced start-up).
std::shared_ptr<const desktop::Environment> recorded_environment(const Application& app);

}  // namespace pelorin
