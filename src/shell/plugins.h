// The plug-ins this program registers, in registration order.
#pragma once

#include <vector>

#include "app/plugin.h"

namespace pelorin {

// "single-instance", "deep-link", "opener", "notification", "autostart".
std::vector<Plugin> make_registered_plugins();

}  // namespace pelorin
