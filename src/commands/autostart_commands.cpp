#include "commands/autostart_commands.h"

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "desktop/autostart.h"

namespace pelorin::commands {

CommandHandler make_autostart_command_handler(std::shared_ptr<const desktop::Environment> environment) {
    return [environment = std::move(environment)](Application& app, Invocation& invocation) {
        const std::string& command = invocation.command;
        if (command != "enable" && command != "is_enabled" && command != "disable") {
            return false;
        }
        auto entry = app.state<desktop::AutostartEntry>();
        if (!entry) {
            // Only before the plug-in's set-up has run; the page cannot call that early.
            invocation.responder->reject_text("the start-at-login entry is not prepared");
            return true;
        }
        app.tasks().spawn([environment, entry, command, responder = invocation.responder] {
            Result<nlohmann::json> result;
            if (command == "enable") {
                auto done = desktop::enable_autostart(*entry, *environment);
                result = done ? Result<nlohmann::json>(nlohmann::json())
                              : std::unexpected(done.error());
            } else if (command == "is_enabled") {
                auto enabled = desktop::is_autostart_enabled(*entry, *environment);
                result = enabled ? Result<nlohmann::json>(nlohmann::json(*enabled))
                                 : std::unexpected(enabled.error());
            } else {
                auto done = desktop::disable_autostart(*entry, *environment);
                result = done ? Result<nlohmann::json>(nlohmann::json())
                              : std::unexpected(done.error());
            }
            if (result) {
                responder->resolve(*result);
            } else {
                responder->reject_text(std::move(result.error().message));
            }
        });
        return true;
    };
}

}  // namespace pelorin::commands
