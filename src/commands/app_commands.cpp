/*
 * Serves the application information commands, each as a bridge row whose body reads one value and
 * replies with it as JSON. bundle_type reads the marker bytes from memory on each call, then maps
 * its last three letters to a type name, and replies null when the marker has another length or an
 * unknown code.
 */
#include "commands/app_commands.h"

#include <array>
#include <cstring>

#include <nlohmann/json.hpp>

#include "launch/marker/bundle_marker.h"

namespace pelorin::commands {
namespace {

constexpr std::size_t marker_length = pelorin_bundle_type_marker_length;

}  // namespace

std::string read_bundle_type_marker() {
    std::string marker;
    // Stops at the first NUL and reads at most marker_length + 1 bytes; a marker with no NUL among
    // them comes out marker_length + 1 characters long, and bundle_type_from_marker rejects that
    // by its length.
    for (std::size_t i = 0; i <= marker_length; ++i) {
        char c = pelorin_bundle_type_marker[i];
        if (c == '\0') {
            break;
        }
        marker.push_back(c);
    }
    return marker;
}

std::optional<std::string> bundle_type_from_marker(std::string_view marker) {
    // A marker cut short by an early NUL fails here, before its code is looked at.
    if (marker.size() != marker_length) {
        return std::nullopt;
    }
    struct Kind {
        std::string_view code;
        std::string_view name;
    };
    static constexpr std::array<Kind, 6> kinds{{{"DEB", "deb"},
                                                {"RPM", "rpm"},
                                                {"APP", "appimage"},
                                                {"PAC", "pacman"},
                                                {"MSI", "msi"},
                                                {"NSS", "nsis"}}};
    // The code is the last three characters; for example, a marker ending in "PAC" gives "pacman".
    std::string_view code = marker.substr(marker_length - 3);
    for (const Kind& kind : kinds) {
        if (kind.code == code) {
            return std::string(kind.name);
        }
    }
    return std::nullopt;
}

CommandTable make_app_commands() {
    // Wraps a reader into a bridge row: read is copied into the body, and its return value,
    // whatever its type, becomes the JSON reply.
    auto value = [](std::string name, auto read) {
        return on_bridge(std::move(name),
                         [read](Application& app, const Invocation&) -> Result<Reply> {
                             return nlohmann::json(read(app));
                         });
    };
    // register_listener and remove_listener are granted but not served here.
    return CommandTable({
        value("name", [](Application& app) { return app.context().package_info.name; }),
        value("version",
              [](Application& app) { return app.context().package_info.version.to_string(); }),
        value("identifier", [](Application& app) { return app.config().identifier; }),
        value("shell_version", [](Application&) { return std::string(shell_version); }),
        value("bundle_type",
              [](Application&) {
                  auto type = bundle_type_from_marker(read_bundle_type_marker());
                  // No match gives a JSON null reply, not an error.
                  return type ? nlohmann::json(*type) : nlohmann::json();
              }),
        value("supports_multiple_windows", [](Application&) { return true; }),
    });
}

Plugin make_app_command_set() { return table_command_set("app", make_app_commands()); }

}  // namespace pelorin::commands
