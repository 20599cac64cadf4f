#include "commands/deep_link_commands.h"

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "command_args/args.h"
#include "desktop/link_registration.h"
#include "links/deep_links.h"

namespace pelorin::commands {
namespace {

using Env = std::shared_ptr<const desktop::Environment>;

Result<Reply> is_registered(const desktop::Environment& env, const std::string& protocol) {
    auto program = PELORIN_TRY(desktop::current_exe_path());
    auto registered = PELORIN_TRY(desktop::is_link_scheme_registered(program, protocol, env));
    return nlohmann::json(registered);
}

Result<Reply> register_scheme(const desktop::Environment& env,
                              std::optional<std::string> product_name,
                              const std::string& protocol) {
    auto program = PELORIN_TRY(
        desktop::LinkHandlerProgram::running(env.get("APPIMAGE"), std::move(product_name)));
    PELORIN_TRY_STATUS(desktop::register_link_scheme(program, protocol, env));
    return nlohmann::json();
}

Result<Reply> unregister_scheme(const desktop::Environment& env, const std::string& protocol) {
    auto program = PELORIN_TRY(desktop::current_exe_path());
    PELORIN_TRY_STATUS(desktop::unregister_link_scheme(program, protocol, env));
    return nlohmann::json();
}

}  // namespace

CommandTable make_deep_link_commands(Env environment) {
    // Each body reads its argument before anything runs, so a bad one changes nothing.
    auto protocol = [](const Invocation& call) {
        return CommandArgs(call).required<std::string>("protocol");
    };
    return CommandTable({
        // Waits for the lock of the current link, which a forwarded launch holds while
        // it announces its link: never on the main thread.
        on_task("get_current",
                [](Application& app, const Invocation&) -> Result<Reply> {
                    auto state = app.state<links::LinkState>();
                    return state ? state->current_json() : nlohmann::json();
                }),
        on_task("is_registered",
                [environment, protocol](Application&, const Invocation& call) -> Result<Reply> {
                    return is_registered(*environment, PELORIN_TRY(protocol(call)));
                }),
        on_task("register",
                [environment, protocol](Application& app, const Invocation& call) -> Result<Reply> {
                    auto name = PELORIN_TRY(protocol(call));
                    return register_scheme(*environment, app.config().product_name, name);
                }),
        on_task("unregister",
                [environment, protocol](Application&, const Invocation& call) -> Result<Reply> {
                    return unregister_scheme(*environment, PELORIN_TRY(protocol(call)));
                }),
    });
}

}  // namespace pelorin::commands
