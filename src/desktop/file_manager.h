// Shows files selected in the desktop's file manager, over the session bus. Touches no
// GTK. The bus is asked without waiting, from the calling thread's thread-default main
// context; the answer comes within about 13 seconds (connecting 3, each of the two
// calls 5).
#pragma once

#include <functional>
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
// kFileUriError before anything is sent. The calls go over a connection of their own
// to the session bus that `env` names (see session_bus_address). Returns at once;
// `done` runs once, in the calling thread's thread-default main context, whose loop
// must run meanwhile.
using RevealDone = std::function<void(Status)>;
void reveal_in_file_manager_async(const std::vector<std::string>& paths, const Environment& env,
                                  RevealDone done = {});

// The same, waited for: the calls run in a main context of the caller's own, so
// nothing else of the calling thread runs meanwhile.
[[nodiscard]] Status reveal_in_file_manager(const std::vector<std::string>& paths,
                                            const Environment& env);
[[nodiscard]] Status reveal_in_file_manager(const std::vector<std::string>& paths);

}  // namespace pelorin::desktop
