// The start-at-login plug-in's set-up: prepares the entry that its commands write,
// test and remove, with the package's name and the launch argument "--hidden".
#pragma once

#include <memory>

#include "app/plugin.h"
#include "desktop/environment.h"

namespace pelorin {

// Fails with the system's text when the program's own path cannot be determined.
PluginSetup make_autostart_setup(std::shared_ptr<const desktop::Environment> environment);

}  // namespace pelorin
