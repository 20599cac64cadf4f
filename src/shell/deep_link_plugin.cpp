#include "shell/deep_link_plugin.h"

#include "base/report.h"
#include "commands/deep_link_commands.h"
#include "shell/load_retry.h"
#include "shell/plugins.h"

namespace pelorin {

links::EventEmitter emitter_to_all_webviews(const Application& app) {
    std::weak_ptr<const Application> weak = app.weak_from_this();
    return [weak](std::string_view event, const std::string& payload_json) -> Status {
        auto running = weak.lock();
        if (!running || running->event_bus() == nullptr) {
            return {};
        }
        return running->event_bus()->emit(event, payload_json);
    };
}

PluginSetup make_deep_link_setup(std::shared_ptr<const desktop::Environment> environment) {
    return [environment = std::move(environment)](Application& app) -> Status {
        auto settings = links::read_desktop_link_settings(app.config().plugin_setting("deep-link"));
        if (!settings) {
            return std::unexpected(settings.error());
        }
        app.manage<RecordedEnvironment>(std::make_shared<RecordedEnvironment>(environment));
        auto state =
            std::make_shared<links::LinkState>(std::move(*settings), emitter_to_all_webviews(app));
        app.manage<links::LinkState>(state);
        links::handle_own_command_line(*state, app.command_line_args());
        return {};
    };
}

Status register_own_link_scheme(Application& app) {
    // The first turn: nothing else touches the entry or mimeapps.list until it ends.
    const auto turn = commands::link_registration_queue(app)->take_turn();
    turn->wait();
    if (auto started = app.state<OwnLinkRegistration>()) {
        return started->outcome();
    }
    return register_own_link_scheme(*recorded_environment(app), app.config().product_name);
}

// The analyser loses the emitter's heap storage once the relay that owns it moves into
// the event bus, and reports it leaked; the bus keeps the relay until it is destroyed.
// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
void subscribe_link_relay(Application& app, std::shared_ptr<Window> main_window) {
    if (app.event_bus() == nullptr) {
        return;
    }
    links::EventEmitter emit = emitter_to_all_webviews(app);
    std::weak_ptr<FailedLoadRetry> retry = app.state<FailedLoadRetry>();
    auto relay = [emit = std::move(emit), window = std::move(main_window), retry](
                     std::uint32_t, const std::string& payload_json) {
        // Runs inside the announcement, on the thread that announced the link; the
        // window messages are carried out by the main loop. A window still on a page
        // that the network kept from loading tries it again for the link.
        links::relay_deep_links(payload_json, emit, [&window, &retry] {
            window->show();
            window->focus();
            if (auto failed = retry.lock()) {
                failed->retry_now_if_failed();
            }
        });
    };
    // The relay stays for the application's life: its listener id is never needed.
    report_dropped(
        app.event_bus()->listen(links::kNewUrlEvent, EventTarget::any(), std::move(relay)),
        "listening for links to relay");
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

}  // namespace pelorin
