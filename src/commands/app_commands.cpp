#include "commands/app_commands.h"

#include <array>
#include <cstring>

#include <nlohmann/json.hpp>

namespace pelorin::commands {
namespace {

constexpr std::size_t marker_length = 27;

}  // namespace

// In the program's data, where a packager finds it by its text and overwrites its last
// three letters. volatile: every read goes to memory, so the compiler cannot answer
// from the text it saw at build time.
extern "C" {
[[gnu::used]] volatile const char pelorin_bundle_type_marker[marker_length + 1] =
    "__SHELL_BUNDLE_TYPE_VAR_UNK";
}

std::string read_bundle_type_marker() {
    std::string marker;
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
    std::string_view code = marker.substr(marker_length - 3);
    for (const Kind& kind : kinds) {
        if (kind.code == code) {
            return std::string(kind.name);
        }
    }
    return std::nullopt;
}

Plugin make_app_command_set() {
    return Plugin{
        .name = "app",
        .handler =
            [](Application& app, Invocation& invocation) {
                const std::string& command = invocation.command;
                Responder& reply = *invocation.responder;
                if (command == "name") {
                    reply.resolve(app.context().package_info.name);
                } else if (command == "version") {
                    reply.resolve(app.context().package_info.version.to_string());
                } else if (command == "identifier") {
                    reply.resolve(app.config().identifier);
                } else if (command == "shell_version") {
                    reply.resolve(std::string(shell_version));
                } else if (command == "bundle_type") {
                    auto type = bundle_type_from_marker(read_bundle_type_marker());
                    reply.resolve(type ? nlohmann::json(*type) : nlohmann::json());
                } else if (command == "supports_multiple_windows") {
                    reply.resolve(true);
                } else {
                    return false;
                }
                return true;
            },
        .setup = {},
        .page_script = {},
    };
}

}  // namespace pelorin::commands
