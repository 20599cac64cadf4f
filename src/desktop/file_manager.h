// Shows files selected in the desktop's file manager, over the session bus. Touches no
// GTK; blocks the calling thread until the bus has answered, for at most about 13
// seconds (connecting 3, each of the two calls 5).
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "desktop/environment.h"

namespace pelorin::desktop {

inline constexpr std::string_view kFileUriError = "Failed to convert path to file:// url";

// Asks the file manager to show `paths` (absolute) selected: "ShowItems" of
// org.freedesktop.FileManager1 with their "file://" URIs and an empty startup id. When
// that call fails, the desktop portal's OpenURI.OpenDirectory opens the folder of the
// first path instead (handed over as an open file descriptor, as that interface
// expects). A path that cannot be written as a "file://" URI fails the whole call with
// kFileUriError before anything is sent. The call runs on a thread of its own on a
// connection of its own to the session bus that `env` names (see
// session_bus_address); the caller waits.
[[nodiscard]] Status reveal_in_file_manager(const std::vector<std::string>& paths,
                                            const Environment& env);
[[nodiscard]] Status reveal_in_file_manager(const std::vector<std::string>& paths);

}  // namespace pelorin::desktop
