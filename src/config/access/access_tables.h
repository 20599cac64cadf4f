// The compiled-in access policy of this program: fourteen permission manifests and the
// grants of the window "main" to the local pages and to the web application's origin.
#pragma once

#include <string_view>

#include "access/access_policy.h"
#include "base/result.h"

namespace pelorin {

// The web application's origin followed by "/*": every page of the web application.
std::string_view web_app_origin_pattern();

// The one window label that the grants name.
inline constexpr std::string_view granted_window_label = "main";

// Builds the policy from the compiled-in tables, with `origin_pattern` as the pattern of
// every remote grant. Fails only when a pattern does not compile.
[[nodiscard]] Result<AccessPolicy> build_access_policy(std::string_view origin_pattern);

// The program's policy, for web_app_origin_pattern(). The compiled-in data always
// builds; if it did not, this throws std::runtime_error, which ends start-up.
AccessPolicy build_access_policy();

}  // namespace pelorin
