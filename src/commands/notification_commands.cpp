/*
 * Backs the notification command set with one shared NotificationPlugin that the set-up creates
 * and keeps with the application; the commands reach it through with_plugin. notify builds a
 * desktop request from the page's options and the current listener and action-type state, then
 * queues it on a client that starts on first use. The request is tracked by a local ticket until
 * the service's answer names it, and then under the service's identifier. Answers and service
 * signals arrive on the client's thread through on_answer and on_signal. Activations become a JSON
 * payload sent to every "actionPerformed" listener channel, and a page load drops the listeners of
 * that web view.
 */
#include "commands/notification_commands.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <variant>

#include "app/application.h"
#include "base/glib_ptr.h"
#include "bridge/bridge_state.h"
#include "bridge/channels.h"
#include "command_args/args.h"
#include "desktop/environment.h"
#include "notification_js.h"

namespace pelorin::commands {
namespace {

// Only listeners of this event change a request: without one, compose adds no action keys at all.
constexpr std::string_view action_event = "actionPerformed";
// The page script's switch for the one platform that needs it; not this one.
constexpr std::string_view windows_switch = "__WINDOWS_ONLY_SWITCH__";

// The executable's base name, converted lossily to UTF-8, used as the app name and default icon of
// every notification; empty when the executable's path cannot be found.
std::string running_program_name() {
    auto path = desktop::current_exe_path();
    if (!path) {
        return {};
    }
    GCharPtr name(g_path_get_basename(path->c_str()));
    return desktop::to_utf8_lossy(name.get());
}

}  // namespace

NotificationPlugin::NotificationPlugin(std::string program_name, std::string product_name,
                                       desktop::NotificationTiming timing)
    : m_program_name(std::move(program_name)),
      m_product_name(std::move(product_name)),
      m_timing(timing) {}

NotificationPlugin::~NotificationPlugin() {
    // Ends the client's thread while the listener list and registry still exist.
    m_client.reset();
}

void NotificationPlugin::register_action_types(std::vector<NotificationActionType> types) {
    std::lock_guard lock(m_state_mutex);
    for (auto& type : types) {
        // The id is copied before the type is moved, so the key never depends on which argument a
        // move empties first; a later type with the same id replaces the earlier one, within one
        // call as well.
        std::string id = type.id;
        m_action_types.insert_or_assign(std::move(id), std::move(type));
    }
}

void NotificationPlugin::add_listener(NotificationListener listener) {
    std::lock_guard lock(m_state_mutex);
    m_listeners.push_back(std::move(listener));
}

void NotificationPlugin::remove_listeners(std::string_view event, std::uint32_t channel_id) {
    // Collects the erased entries so that they, and the channels their send functions hold, are
    // destroyed when this vector leaves scope rather than inside erase_if under the lock.
    std::vector<NotificationListener> removed;
    {
        std::lock_guard lock(m_state_mutex);
        std::erase_if(m_listeners, [&](NotificationListener& listener) {
            if (listener.event != event || listener.channel_id != channel_id) {
                return false;
            }
            removed.push_back(std::move(listener));
            return true;
        });
    }
    // The channels close here, outside the lock.
}

void NotificationPlugin::forget_page(std::string_view webview_label) {
    // Same pattern as remove_listeners: every entry of the web view is moved out under the lock
    // and destroyed after it is released.
    std::vector<NotificationListener> removed;
    {
        std::lock_guard lock(m_state_mutex);
        std::erase_if(m_listeners, [&](NotificationListener& listener) {
            if (listener.webview_label != webview_label) {
                return false;
            }
            removed.push_back(std::move(listener));
            return true;
        });
    }
}

std::size_t NotificationPlugin::listener_count() const {
    std::lock_guard lock(m_state_mutex);
    return m_listeners.size();
}

// Returns copies, so callers can send to the channels without holding the state lock.
std::vector<NotificationListener> NotificationPlugin::listeners_of(std::string_view event) const {
    std::lock_guard lock(m_state_mutex);
    std::vector<NotificationListener> found;
    for (const auto& listener : m_listeners) {
        if (listener.event == event) {
            found.push_back(listener);
        }
    }
    return found;
}

desktop::NotifyRequest NotificationPlugin::compose(const NotificationOptions& options) const {
    desktop::NotifyRequest request;
    request.app_name = m_program_name;
    request.app_icon = options.icon.value_or(m_program_name);
    request.summary = options.title.value_or(m_product_name);
    request.body = options.body.value_or("");
    request.sound_name = options.sound;
    {
        std::lock_guard lock(m_state_mutex);
        bool has_action_listener = std::any_of(
            m_listeners.begin(), m_listeners.end(),
            [](const NotificationListener& listener) { return listener.event == action_event; });
        // Actions form a flat list of key and label pairs. For example, a registered type with one
        // action of id "yes" and title "Yes" gives ["yes", "Yes", "default", ""]; an unknown
        // actionTypeId gives only the "default" pair, and with no actionPerformed listener the
        // list stays empty.
        if (has_action_listener) {
            if (options.action_type_id) {
                if (auto type = m_action_types.find(*options.action_type_id);
                    type != m_action_types.end()) {
                    for (const auto& action : type->second.actions) {
                        request.actions.push_back(action.id);
                        request.actions.push_back(action.title);
                    }
                }
            }
            // This "default" key with an empty label comes back through on_signal, which reports
            // it to the page as "tap".
            request.actions.push_back("default");
            request.actions.push_back("");
        }
    }
    return request;
}

// Started under its own mutex so that concurrent first calls start only one client; its signals
// reach on_signal on the client's thread, which is why the client must end before the plug-in's
// state does.
desktop::NotificationClient& NotificationPlugin::client() {
    std::lock_guard lock(m_client_mutex);
    if (!m_client) {
        m_client = desktop::NotificationClient::start(
            [this](const desktop::NotificationSignal& signal) { on_signal(signal); }, m_timing);
    }
    return *m_client;
}

desktop::NotificationClient* NotificationPlugin::started_client() {
    std::lock_guard lock(m_client_mutex);
    return m_client.get();
}

void NotificationPlugin::show(const NotificationOptions& options,
                              std::function<void(Status)> shown) {
    desktop::NotifyRequest request = compose(options);
    desktop::NotificationClient& service = client();
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(m_registry_mutex);
        // Tickets start at 1 and name a request only locally, since the service's identifier is
        // unknown until its answer; the entry is made before notify so that even an immediate
        // answer finds it.
        ticket = ++m_next_ticket;
        m_in_flight.emplace(ticket, InFlight{options.id, options.to_json(), false});
    }
    service.notify(request, [this, ticket, shown = std::move(shown)](Result<std::uint32_t> answer) {
        // The outcome is taken before on_answer consumes the answer, so `shown` still learns of a
        // failure.
        Status outcome = answer ? Status{} : Status(std::unexpected(answer.error()));
        on_answer(ticket, std::move(answer));
        if (shown) {
            shown(std::move(outcome));
        }
    });
}

void NotificationPlugin::on_answer(std::uint64_t ticket, Result<std::uint32_t> service_id) {
    bool close_now = false;
    {
        std::lock_guard lock(m_registry_mutex);
        // The in-flight entry goes in every case, including a failed answer or one whose
        // notification was already closed.
        auto node = m_in_flight.extract(ticket);
        if (service_id && !node.empty()) {
            InFlight& shown = node.mapped();
            // A failure of the bus or the service is not recorded: nothing was shown.
            if (m_closed_early.erase(*service_id) == 0) {
                m_registry.insert_or_assign(*service_id,
                                            Recorded{shown.id, std::move(shown.options)});
                close_now = shown.close_when_named;
            }
        }
        // Once no answer is outstanding, no early close can still be matched, so the set is
        // emptied and does not grow without bound.
        if (m_in_flight.empty()) {
            m_closed_early.clear();
        }
    }
    // The close is sent after the registry lock is released; the record is erased when the service
    // signals the closure.
    if (close_now) {
        // Already running on the client's thread: the client exists.
        started_client()->close(*service_id, {});
    }
}

void NotificationPlugin::remove_active(const std::optional<std::vector<std::int32_t>>& ids,
                                       std::function<void()> done) {
    // Without a started client nothing has been shown, so only `done` runs.
    desktop::NotificationClient* service = started_client();
    std::vector<std::uint32_t> to_close;
    if (service != nullptr) {
        // nullopt lists every id, while an empty vector lists none, so an empty vector closes
        // nothing.
        auto listed = [&](std::int32_t id) {
            return !ids || std::find(ids->begin(), ids->end(), id) != ids->end();
        };
        std::lock_guard lock(m_registry_mutex);
        for (const auto& [service_id, recorded] : m_registry) {
            if (listed(recorded.id)) {
                to_close.push_back(service_id);
            }
        }
        // Requests still in flight cannot be closed yet; they are marked, on_answer closes them
        // once their identifier arrives, and `done` does not wait for them.
        for (auto& [ticket, in_flight] : m_in_flight) {
            if (listed(in_flight.id)) {
                in_flight.close_when_named = true;
            }
        }
    }
    if (to_close.empty()) {
        if (done) {
            done();
        }
        return;
    }
    // The registry forgets each one when the service reports it closed; a failing close
    // does not keep the others back.
    auto remaining = std::make_shared<std::atomic<std::size_t>>(to_close.size());
    auto finished = std::make_shared<std::function<void()>>(std::move(done));
    for (std::uint32_t service_id : to_close) {
        service->close(service_id, [remaining, finished](Status) {
            if (remaining->fetch_sub(1) == 1 && *finished) {
                (*finished)();
            }
        });
    }
}

void NotificationPlugin::on_signal(const desktop::NotificationSignal& signal) {
    // A closed notification leaves the registry, so any later activation of it finds no options
    // and is dropped.
    if (const auto* closed = std::get_if<desktop::NotificationClosed>(&signal)) {
        std::lock_guard lock(m_registry_mutex);
        if (m_registry.erase(closed->id) == 0 && !m_in_flight.empty()) {
            // Perhaps one of ours whose answer has not come yet. Bounded: emptied as soon
            // as nothing is in flight.
            m_closed_early.insert(closed->id);
        }
        return;
    }
    // Any signal that is not a closure is taken as an activation.
    const auto& invoked = std::get<desktop::ActionInvoked>(signal);
    nlohmann::json options;
    {
        std::lock_guard lock(m_registry_mutex);
        // Activations of notifications that were never recorded here, or were already forgotten,
        // are ignored.
        auto found = m_registry.find(invoked.id);
        if (found == m_registry.end()) {
            return;
        }
        // The options are copied so that sending happens without the registry lock.
        options = found->second.options;
    }
    // The default action is reported as "tap", any other key as the action id compose sent;
    // inputValue is always null here.
    nlohmann::json payload = {
        {"actionId", invoked.action_key == "default" ? std::string("tap") : invoked.action_key},
        {"inputValue", nullptr},
        {"notification", std::move(options)},
    };
    // Sent to each actionPerformed listener of every page, over a copy of the list.
    for (const auto& listener : listeners_of(action_event)) {
        listener.send(payload);
    }
}

std::string fill_notification_script(std::string_view template_text) {
    std::string script(template_text);
    // Each occurrence becomes "false"; searching again from the same position is enough because
    // "false" cannot contain the switch.
    for (auto at = script.find(windows_switch); at != std::string::npos;
         at = script.find(windows_switch, at)) {
        script.replace(at, windows_switch.size(), "false");
    }
    return script;
}

std::optional<PageScript> notification_page_script() {
    // Injected into the main frame only.
    return PageScript{.source = fill_notification_script(notification_js), .main_frame_only = true};
}

PluginSetup make_notification_setup() {
    return [](Application& app) -> Status {
        // An absent product name leaves an empty default summary.
        auto plugin = std::make_shared<NotificationPlugin>(running_program_name(),
                                                           app.config().product_name.value_or(""));
        app.manage(plugin);
        // A page's listener channels end with the page: after a reload only the new
        // page's listeners hear actions, and the list does not grow with every load.
        if (auto bridge = app.state<bridge::BridgeState>()) {
            // The observer holds the plug-in weakly, so it does not keep it alive and does nothing
            // once it is gone; without bridge state no observer is installed and listeners leave
            // only through remove_listener.
            bridge->observe_page_loads(
                [weak = std::weak_ptr<NotificationPlugin>(plugin)](std::string_view label) {
                    if (auto owner = weak.lock()) {
                        owner->forget_page(label);
                    }
                });
        }
        return {};
    };
}

namespace {

constexpr std::string_view not_set_up = "the notification plug-in is not set up";

using PluginBody =
    std::function<Result<Reply>(Application&, const Invocation&, NotificationPlugin&)>;

// A body that needs the plug-in's state, which the set-up keeps with the application.
CommandBody with_plugin(PluginBody body) {
    return [body = std::move(body)](Application& app, const Invocation& call) -> Result<Reply> {
        // The state is looked up at each call; with no set-up every wrapped command fails with
        // not_set_up.
        auto plugin = app.state<NotificationPlugin>();
        if (!plugin) {
            return fail(std::string(not_set_up));
        }
        return body(app, call, *plugin);
    };
}

Result<Reply> register_listener(Application& app, const Invocation& call,
                                NotificationPlugin& plugin) {
    CommandArgs args(call);
    auto event = PELORIN_TRY(args.required<std::string>("event"));
    auto reference = PELORIN_TRY(args.required<std::string>("handler"));
    // The handler reference names a channel in the caller's page; failing to open it is reported
    // as an invalid "handler" argument.
    auto channel = bridge::open_page_channel(app, call.caller, reference);
    if (!channel) {
        return std::unexpected(args.invalid("handler", channel.error().message));
    }
    std::uint32_t id = (*channel)->id();
    // The channel is moved into the send function, so the listener entry owns it until the entry
    // is removed.
    plugin.add_listener(
        NotificationListener{.event = std::move(event),
                             .channel_id = id,
                             .webview_label = call.caller.webview_label,
                             .send = [channel = std::move(*channel)](const nlohmann::json& value) {
                                 channel->send_json(value);
                             }});
    return nlohmann::json(nullptr);
}

Result<Reply> remove_listener(Application&, const Invocation& call, NotificationPlugin& plugin) {
    CommandArgs args(call);
    auto event = PELORIN_TRY(args.required<std::string>("event"));
    // Entries match only on both the event and the channel id that register_listener stored.
    auto channel_id = PELORIN_TRY(args.required<std::uint32_t>("channelId"));
    plugin.remove_listeners(event, channel_id);
    return nlohmann::json(nullptr);
}

Result<Reply> register_action_types(Application&, const Invocation& call,
                                    NotificationPlugin& plugin) {
    // The whole list must decode, or nothing is registered.
    auto types =
        PELORIN_TRY(CommandArgs(call).required<std::vector<NotificationActionType>>("types"));
    plugin.register_action_types(std::move(types));
    return nlohmann::json(nullptr);
}

// Answers once the closes it sent now have been answered (or have timed out); the
// page's call holds no worker meanwhile.
void remove_active(Application& app, Invocation& call) {
    // Answers through the responder rather than a return value; each path here resolves or rejects
    // the call once.
    auto plugin = app.state<NotificationPlugin>();
    if (!plugin) {
        call.responder->reject_text(std::string(not_set_up));
        return;
    }
    auto refs = CommandArgs(call).optional<std::vector<ActiveNotificationRef>>("notifications");
    if (!refs) {
        call.responder->reject_text(refs.error().message);
        return;
    }
    std::optional<std::vector<std::int32_t>> ids;
    // An absent list means every notification; a present but empty one gives an empty id list and
    // closes none.
    if (*refs) {
        ids.emplace();
        for (const auto& ref : **refs) {
            ids->push_back(ref.id);
        }
    }
    // The callback keeps the responder alive until `done` runs, on the client's thread or at once
    // when no close was sent.
    plugin->remove_active(ids, [responder = call.responder] { responder->resolve(nullptr); });
}

// Runs where the bridge receives the call, so that notifications are queued in the
// order the page made them. The page does not wait for the service: it is answered
// before the notification is shown, and a failure to show stays here.
Result<Reply> notify(Application&, const Invocation& call, NotificationPlugin& plugin) {
    auto options = PELORIN_TRY(CommandArgs(call).required<NotificationOptions>("options"));
    // No `shown` callback is passed, so the service's answer, success or failure, never reaches
    // the page.
    plugin.show(options);
    return nlohmann::json(nullptr);
}

}  // namespace

CommandTable make_notification_commands() {
    // The other granted commands (batch, cancel, check_permissions, create_channel,
    // delete_channel, get_active, get_pending, list_channels, permission_state, show)
    // have no row on this platform.
    return CommandTable({
        on_bridge("notify", with_plugin(notify)),
        on_task("request_permission",
                [](Application&, const Invocation&) -> Result<Reply> {
                    // Permission is always reported as granted, with no prompt.
                    return nlohmann::json("granted");
                }),
        on_task(
            "is_permission_granted",
            [](Application&, const Invocation&) -> Result<Reply> { return nlohmann::json(true); }),
        // Where notify runs, so that a type registered before a notification applies
        // to it even when the page does not wait in between.
        on_bridge("register_action_types", with_plugin(register_action_types)),
        deferred("remove_active", remove_active),
        on_bridge("register_listener", with_plugin(register_listener)),
        on_bridge("remove_listener", with_plugin(remove_listener)),
    });
}

Plugin make_notification_command_set() {
    return table_command_set("notification", make_notification_commands(),
                             make_notification_setup(), notification_page_script());
}

}  // namespace pelorin::commands
