#include "commands/deep_link_commands.h"

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "commands/args.h"
#include "desktop/deep_links.h"
#include "desktop/link_registration.h"

namespace pelorin::commands {
namespace {

using Env = std::shared_ptr<const desktop::Environment>;

// Runs `work` on the task runtime and answers its result: a JSON value, or the
// failure's text.
template <class Work>
void answer_from_task(Application& app, const Invocation& invocation, Work work) {
    app.tasks().spawn([responder = invocation.responder, work = std::move(work)]() mutable {
        Result<nlohmann::json> result = work();
        if (result) {
            responder->resolve(*result);
        } else {
            responder->reject_text(std::move(result.error().message));
        }
    });
}

Result<nlohmann::json> is_registered(const desktop::Environment& env, const std::string& protocol) {
    auto program = desktop::current_exe_path();
    if (!program) {
        return std::unexpected(program.error());
    }
    auto registered = desktop::is_link_scheme_registered(*program, protocol, env);
    if (!registered) {
        return std::unexpected(registered.error());
    }
    return nlohmann::json(*registered);
}

Result<nlohmann::json> register_scheme(const desktop::Environment& env,
                                       std::optional<std::string> product_name,
                                       const std::string& protocol) {
    auto program = desktop::LinkHandlerProgram::running(env.get("APPIMAGE"), std::move(product_name));
    if (!program) {
        return std::unexpected(program.error());
    }
    if (auto status = desktop::register_link_scheme(*program, protocol, env); !status) {
        return std::unexpected(status.error());
    }
    return nlohmann::json();
}

Result<nlohmann::json> unregister_scheme(const desktop::Environment& env, const std::string& protocol) {
    auto program = desktop::current_exe_path();
    if (!program) {
        return std::unexpected(program.error());
    }
    if (auto status = desktop::unregister_link_scheme(*program, protocol, env); !status) {
        return std::unexpected(status.error());
    }
    return nlohmann::json();
}

}  // namespace

CommandHandler make_deep_link_command_handler(Env environment) {
    return [environment = std::move(environment)](Application& app, Invocation& invocation) {
        const std::string& command = invocation.command;
        if (command == "get_current") {
            // Waits for the lock of the current link, which a forwarded launch holds
            // while it announces its link: never on the main thread.
            answer_from_task(app, invocation, [state = app.state<desktop::LinkState>()]()
                                                  -> Result<nlohmann::json> {
                return state ? state->current_json() : nlohmann::json();
            });
            return true;
        }
        if (command != "is_registered" && command != "register" && command != "unregister") {
            return false;
        }
        // The argument is read before anything runs, so a bad one changes nothing.
        auto protocol = CommandArgs(invocation).required<std::string>("protocol");
        if (!protocol) {
            invocation.responder->reject_text(protocol.error().message);
            return true;
        }
        if (command == "is_registered") {
            answer_from_task(app, invocation, [environment, protocol = std::move(*protocol)] {
                return is_registered(*environment, protocol);
            });
        } else if (command == "register") {
            answer_from_task(app, invocation,
                             [environment, product = app.config().product_name,
                              protocol = std::move(*protocol)] {
                                 return register_scheme(*environment, product, protocol);
                             });
        } else {
            answer_from_task(app, invocation, [environment, protocol = std::move(*protocol)] {
                return unregister_scheme(*environment, protocol);
            });
        }
        return true;
    };
}

}  // namespace pelorin::commands
