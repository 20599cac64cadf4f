// The one-time setup routine, run by the main loop's first ready report.
#pragma once

#include "app/application.h"
#include "base/result.h"

namespace pelorin {

[[nodiscard]] Status setup_app(Application& app);

}  // namespace pelorin
