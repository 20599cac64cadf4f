#include "commands/deep_link_commands.h"

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/async_command.h"
#include "command_args/args.h"
#include "desktop/process.h"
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
    // A page's call keeps a worker of the task runtime, so its tools keep their bound.
    PELORIN_TRY_STATUS(
        desktop::register_link_scheme(program, protocol, env, desktop::tool_time_limit));
    return nlohmann::json();
}

Result<Reply> unregister_scheme(const desktop::Environment& env, const std::string& protocol) {
    auto program = PELORIN_TRY(desktop::current_exe_path());
    PELORIN_TRY_STATUS(desktop::unregister_link_scheme(program, protocol, env));
    return nlohmann::json();
}

using ProtocolBody = std::function<Result<Reply>(Application& app, const std::string& protocol)>;

// A command on the desktop's registration: its argument is read at once, so a bad one
// changes nothing; its turn in the queue is taken here, on the main loop where the
// page's calls arrive one after the other. Until the turn comes the call holds no
// worker of the task runtime, only a place in the queue: a burst of such calls leaves
// the workers to every other command. When the turn comes the body is queued as a task,
// which owns the turn and ends it when it has answered.
CommandRow in_turn(std::string name, ProtocolBody body) {
    return deferred(std::move(name), [body = std::move(body)](Application& app, Invocation& call) {
        auto protocol = CommandArgs(call).required<std::string>("protocol");
        if (!protocol) {
            answer(*call.responder, std::unexpected(std::move(protocol.error())));
            return;
        }
        auto turn = link_registration_queue(app)->take_turn();
        desktop::RegistrationQueue::Turn::when_ready(
            std::move(turn), [&app, call, body, protocol = std::move(*protocol)](
                                 std::shared_ptr<desktop::RegistrationQueue::Turn> ready) {
                try {
                    bridge::run_as_task(app, call,
                                        [&app, body, protocol,
                                         mine = std::move(ready)](Invocation& task_call) mutable {
                                            // Ends with this run, also when the body throws.
                                            const auto ending = std::move(mine);
                                            answer(*task_call.responder, body(app, protocol));
                                        });
                } catch (const std::exception& failure) {
                    // No task could be queued (out of memory, no thread): the call is
                    // answered and the turn, dropped with the task, goes to the next.
                    call.responder->reject_text(failure.what());
                }
            });
    });
}

}  // namespace

std::shared_ptr<desktop::RegistrationQueue> link_registration_queue(Application& app) {
    return app.state_or_make<desktop::RegistrationQueue>(
        [] { return std::make_shared<desktop::RegistrationQueue>(); });
}

CommandTable make_deep_link_commands(Env environment) {
    return CommandTable({
        // Waits for the lock of the current link, which a forwarded launch holds while
        // it announces its link: never on the main thread.
        on_task("get_current",
                [](Application& app, const Invocation&) -> Result<Reply> {
                    auto state = app.state<links::LinkState>();
                    return state ? state->current_json() : nlohmann::json();
                }),
        in_turn("is_registered",
                [environment](Application&, const std::string& protocol) -> Result<Reply> {
                    return is_registered(*environment, protocol);
                }),
        in_turn("register",
                [environment](Application& app, const std::string& protocol) -> Result<Reply> {
                    return register_scheme(*environment, app.config().product_name, protocol);
                }),
        in_turn("unregister",
                [environment](Application&, const std::string& protocol) -> Result<Reply> {
                    return unregister_scheme(*environment, protocol);
                }),
    });
}

}  // namespace pelorin::commands
