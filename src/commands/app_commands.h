// The application information set ("plugin:app|..."): name, version, identifier,
// shell_version, bundle_type and supports_multiple_windows. Every other command name,
// the listener commands included, is unknown to this set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/application.h"
#include "app/plugin.h"
#include "commands/command_table.h"

namespace pelorin::commands {

// The version of the application shell itself.
inline constexpr std::string_view shell_version = "1.0.0";

CommandTable make_app_commands();
Plugin make_app_command_set();

// The bundle type named by the last three letters of a 27-byte marker: DEB "deb",
// RPM "rpm", APP "appimage", PAC "pacman", MSI "msi", NSS "nsis"; anything else, or
// another length, nothing.
std::optional<std::string> bundle_type_from_marker(std::string_view marker);

// The marker as it stands in this program file now: a packager may have rewritten it
// after the build, so it is read from memory at run time, never folded into a constant.
std::string read_bundle_type_marker();

}  // namespace pelorin::commands
