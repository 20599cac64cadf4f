/*
 * Serves the start-at-login commands on the task runtime. Each one first fetches the entry kept as
 * application state, then passes it with the shared environment to the desktop helper; enable and
 * disable reply null, and is_enabled replies with the helper's value.
 */
#include "commands/autostart_commands.h"

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "desktop/autostart.h"

namespace pelorin::commands {
namespace {

using Env = std::shared_ptr<const desktop::Environment>;

Result<std::shared_ptr<desktop::AutostartEntry>> prepared_entry(Application& app) {
    // Looked up in the application's state on each call; a null result means nothing is stored
    // under this type, and the call is rejected.
    auto entry = app.state<desktop::AutostartEntry>();
    if (!entry) {
        // Only before the plug-in's set-up has run; the page cannot call that early.
        return std::unexpected(Error{"the start-at-login entry is not prepared"});
    }
    return entry;
}

}  // namespace

CommandTable make_autostart_commands(Env environment) {
    return CommandTable({
        on_task("enable",
                [environment](Application& app, const Invocation&) -> Result<Reply> {
                    auto entry = PELORIN_TRY(prepared_entry(app));
                    // A failed status rejects the call with its error text, before any reply is
                    // made.
                    PELORIN_TRY_STATUS(desktop::enable_autostart(*entry, *environment));
                    return nlohmann::json();
                }),
        on_task("is_enabled",
                [environment](Application& app, const Invocation&) -> Result<Reply> {
                    auto entry = PELORIN_TRY(prepared_entry(app));
                    return nlohmann::json(
                        PELORIN_TRY(desktop::is_autostart_enabled(*entry, *environment)));
                }),
        on_task("disable",
                [environment](Application& app, const Invocation&) -> Result<Reply> {
                    auto entry = PELORIN_TRY(prepared_entry(app));
                    PELORIN_TRY_STATUS(desktop::disable_autostart(*entry, *environment));
                    return nlohmann::json();
                }),
    });
}

}  // namespace pelorin::commands
