// The web view's custom schemes: "ipc" carries page calls, "shell" serves the embedded
// asset table to the shell's local pages. Both are registered secure (an https page
// may reach them) and CORS-enabled. Main thread.
#pragma once

#include <webkit2/webkit2.h>

#include "app/application.h"

namespace pelorin::bridge {

inline constexpr const char* ipc_scheme = "ipc";
inline constexpr const char* local_scheme = "shell";
// The origin of the shell's local pages.
inline constexpr const char* local_origin = "shell://localhost";

void register_schemes(Application& app, WebKitWebContext* context);

}  // namespace pelorin::bridge
