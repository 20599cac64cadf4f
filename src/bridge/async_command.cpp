/*
 * Runs a command's body as a task of the runtime and turns any exception it throws into a
 * rejection through the invocation's responder.
 */
#include "bridge/async_command.h"

#include <exception>

namespace pelorin::bridge {

void run_as_task(Application& app, const Invocation& invocation,
                 std::function<void(Invocation&)> body) {
    // The task captures its own copy of the invocation and answers through that copy.
    app.tasks().spawn([call = invocation, body = std::move(body)]() mutable {
        try {
            body(call);
        } catch (const std::exception& failure) {
            call.responder->reject_text(failure.what());
        } catch (...) {
            call.responder->reject_text("the command failed");
        }
    });
}

}  // namespace pelorin::bridge
