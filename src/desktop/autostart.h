// Start at login: a desktop entry in "~/.config/autostart" that starts the program
// with its launch arguments. The entry description is fixed at start-up; the file is
// the only record. The functions use the file system directly and take no lock: safe
// from any thread, two calls at once act in whatever order they reach the file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "desktop/environment.h"

namespace pelorin::desktop {

struct AutostartEntry {
    std::string name;
    std::string program_path;  // text, as it goes into the Exec line
    std::vector<std::string> launch_arguments;

    // name: `name`; program path: the recorded APPIMAGE when it was set, not empty and UTF-8,
    // else the running program's path with invalid bytes replaced. Fails with the
    // system's text when the program path cannot be determined.
    [[nodiscard]] static Result<AutostartEntry> prepare(std::string name,
                                                        const std::optional<std::string>& appimage,
                                                        std::vector<std::string> launch_arguments);

    // The eight lines, separated by line feeds, without one after the last. The program
    // path and the arguments are quoted only when they hold a character that the
    // desktop would otherwise read differently.
    std::string contents() const;
};

inline constexpr std::string_view kNoHomeDirectory = "Failed to find home directory";

// "<home>/.config/autostart/<name>.desktop"; XDG_CONFIG_HOME plays no part.
[[nodiscard]] Result<std::string> autostart_entry_path(const AutostartEntry& entry,
                                                       const Environment& env);

[[nodiscard]] Status enable_autostart(const AutostartEntry& entry, const Environment& env);
[[nodiscard]] Result<bool> is_autostart_enabled(const AutostartEntry& entry,
                                                const Environment& env);
[[nodiscard]] Status disable_autostart(const AutostartEntry& entry, const Environment& env);

}  // namespace pelorin::desktop
