#include "bridge/dispatch.h"

#include <cstdio>
#include <exception>
#include <vector>

#include "access/access_check.h"
#include "access/command_key.h"
#include "base/report.h"
#include "bridge/bridge_state.h"
#include "bridge/call_order.h"
#include "protocol/wire_text.h"

namespace pelorin::bridge {
namespace {

void log_wrong_key(std::string_view received) {
    std::string line = wrong_invoke_key_line(received);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Lets go of the value of a long call on the task runtime once the call is over:
// freeing millions of values takes as long as reading them did, and must not hold the
// main loop either.
class LongValueRelease {
public:
    LongValueRelease(Application& app, BridgeRequest& request)
        : m_app(app), m_value(request.body), m_long(request.text_size > main_thread_read_bytes) {}
    LongValueRelease(const LongValueRelease&) = delete;
    LongValueRelease& operator=(const LongValueRelease&) = delete;
    ~LongValueRelease() {
        if (m_long && m_value.is_structured()) {
            run_guarded("letting go of a page call",
                        [&] { m_app.tasks().spawn([doomed = std::move(m_value)] {}); });
        }
    }

private:
    Application& m_app;
    nlohmann::json& m_value;
    bool m_long;
};

// Puts the arguments that the command left back into the request when the call is over.
struct ArgumentsBack {
    nlohmann::json& arguments;
    nlohmann::json& body;
    ~ArgumentsBack() { body = std::move(arguments); }
};

}  // namespace

std::string wrong_invoke_key_line(std::string_view received) {
    return "__SHELL_INVOKE_KEY__ expected <redacted> but received " + printable_for_log(received);
}

bool accept_invoke_key(const Application& app, std::string_view received) {
    if (keys_equal(app.invoke_key(), received)) {
        return true;
    }
    log_wrong_key(received);
    return false;
}

void handle_bridge_request(Application& app, const std::shared_ptr<Window>& window,
                           BridgeRequest request, std::shared_ptr<ReplyRoute> route) {
    // The request, a parameter, outlives every local below.
    LongValueRelease release(app, request);
    if (!accept_invoke_key(app, request.invoke_key)) {
        return;  // no answer ever
    }
    route = bridge_state(app)->calls.admit(window->webview_label(), request, std::move(route));
    if (!route) {
        return;  // a repeat: answered with the first run's answer
    }
    // The call's id is the bridge's own; commands see the headers as they were.
    request.headers.erase(ascii_lowercase(call_id_header));
    auto responder = std::make_shared<BridgeResponder>(std::move(route));
    if (!request.page) {
        // The web view shows no address that parses (nothing loaded yet): there is no
        // page to check the call against, so it cannot run.
        responder->reject_text("invalid IPC request URL");
        return;
    }

    auto read_window_label = [&window] {
        std::lock_guard lock(window->state_mutex());
        return window->label();
    };
    auto access = check_command_access(
        app.context().access_policy, request.command_key,
        CommandCaller{*request.page, read_window_label, window->webview_label()});
    if (!access) {
        responder->reject_text(access.error().message);
        return;
    }
    if (access->command.kind == CommandKind::application) {
        // The program defines no commands of its own.
        responder->reject_text(application_command_not_found(request.command_key).message);
        return;
    }

    const std::string plugin(access->command.plugin);
    auto handler = app.plugins().find_handler(plugin);
    if (!handler) {
        responder->reject_text(plugin_not_found(plugin).message);
        return;
    }

    Invocation invocation{
        .command_key = request.command_key,
        .command = std::string(access->command.command),
        .args = request.raw_body ? nlohmann::json() : std::move(request.body),
        .raw_body = std::move(request.raw_body),
        .headers = std::move(request.headers),
        .caller = CallerInfo{window->webview_label(), window->label(), request.page->href()},
        .responder = responder,
    };
    ArgumentsBack back{invocation.args, request.body};
    if (!*handler) {
        responder->reject_text(command_not_found(invocation.command).message);
        return;
    }
    // Command code must not let an exception cross into the web view's callback; one
    // that escapes anyway fails the call with its text.
    try {
        if (!(*handler)(app, invocation)) {
            responder->reject_text(command_not_found(invocation.command).message);
        }
    } catch (const std::exception& failure) {
        responder->reject_text(failure.what());
    } catch (...) {
        responder->reject_text("the command failed");
    }
}

}  // namespace pelorin::bridge
