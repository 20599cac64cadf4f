#include "commands/notification_commands.h"

#include <glib.h>

#include <utility>
#include <variant>

#include "app/application.h"
#include "base/glib_ptr.h"
#include "bridge/channels.h"
#include "commands/args.h"
#include "desktop/environment.h"

#if __has_include("notification_js.h")
#include "notification_js.h"
#define PELORIN_HAS_NOTIFICATION_SCRIPT 1
#else
#define PELORIN_HAS_NOTIFICATION_SCRIPT 0
#endif

namespace pelorin::commands {
namespace {

constexpr std::string_view action_event = "actionPerformed";
// The page script's switch for the one platform that needs it; not this one.
constexpr std::string_view windows_switch = "__WINDOWS_ONLY_SWITCH__";

std::string running_program_name() {
    auto path = desktop::current_exe_path();
    if (!path) {
        return {};
    }
    GCharPtr name(g_path_get_basename(path->c_str()));
    return desktop::to_utf8_lossy(name.get());
}

}  // namespace

NotificationPlugin::NotificationPlugin(std::string program_name, std::string product_name)
    : m_program_name(std::move(program_name)), m_product_name(std::move(product_name)) {}

NotificationPlugin::~NotificationPlugin() {
    // Ends the signal thread while the listener list and registry still exist.
    m_client.reset();
}

void NotificationPlugin::register_action_types(std::vector<NotificationActionType> types) {
    std::lock_guard lock(m_state_mutex);
    for (auto& type : types) {
        std::string id = type.id;
        m_action_types.insert_or_assign(std::move(id), std::move(type));
    }
}

void NotificationPlugin::add_listener(NotificationListener listener) {
    std::lock_guard lock(m_state_mutex);
    m_listeners.push_back(std::move(listener));
}

void NotificationPlugin::remove_listeners(std::string_view event, std::uint32_t channel_id) {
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
            request.actions.push_back("default");
            request.actions.push_back("");
        }
    }
    return request;
}

desktop::NotificationClient* NotificationPlugin::client_for_show() {
    std::lock_guard lock(m_client_mutex);
    if (!m_client) {
        auto client = desktop::NotificationClient::connect(
            [this](const desktop::NotificationSignal& signal) { on_signal(signal); });
        if (!client) {
            return nullptr;
        }
        m_client = std::move(*client);
    }
    return m_client.get();
}

Status NotificationPlugin::show(const NotificationOptions& options) {
    desktop::NotifyRequest request = compose(options);
    nlohmann::json written = options.to_json();
    desktop::NotificationClient* client = client_for_show();
    if (client == nullptr) {
        return fail("the session bus cannot be reached");
    }
    auto service_id = client->notify(request);
    if (!service_id) {
        return std::unexpected(service_id.error());
    }
    std::lock_guard lock(m_registry_mutex);
    m_registry.insert_or_assign(*service_id, Recorded{options.id, std::move(written)});
    return {};
}

void NotificationPlugin::remove_active(const std::optional<std::vector<std::int32_t>>& ids) {
    desktop::NotificationClient* client = nullptr;
    {
        std::lock_guard lock(m_client_mutex);
        client = m_client.get();
    }
    if (client == nullptr) {
        return;
    }
    std::vector<std::uint32_t> to_close;
    {
        std::lock_guard lock(m_registry_mutex);
        for (const auto& [service_id, recorded] : m_registry) {
            if (!ids || std::find(ids->begin(), ids->end(), recorded.id) != ids->end()) {
                to_close.push_back(service_id);
            }
        }
    }
    // The registry forgets each one when the service reports it closed.
    for (std::uint32_t service_id : to_close) {
        (void)client->close(service_id);
    }
}

void NotificationPlugin::on_signal(const desktop::NotificationSignal& signal) {
    if (const auto* closed = std::get_if<desktop::NotificationClosed>(&signal)) {
        std::lock_guard lock(m_registry_mutex);
        m_registry.erase(closed->id);
        return;
    }
    const auto& invoked = std::get<desktop::ActionInvoked>(signal);
    nlohmann::json options;
    {
        std::lock_guard lock(m_registry_mutex);
        auto found = m_registry.find(invoked.id);
        if (found == m_registry.end()) {
            return;
        }
        options = found->second.options;
    }
    nlohmann::json payload = {
        {"actionId", invoked.action_key == "default" ? std::string("tap") : invoked.action_key},
        {"inputValue", nullptr},
        {"notification", std::move(options)},
    };
    for (const auto& listener : listeners_of(action_event)) {
        listener.send(payload);
    }
}

std::string fill_notification_script(std::string_view template_text) {
    std::string script(template_text);
    for (auto at = script.find(windows_switch); at != std::string::npos;
         at = script.find(windows_switch, at)) {
        script.replace(at, windows_switch.size(), "false");
    }
    return script;
}

std::optional<PageScript> notification_page_script() {
#if PELORIN_HAS_NOTIFICATION_SCRIPT
    return PageScript{.source = fill_notification_script(notification_js), .main_frame_only = true};
#else
    return std::nullopt;
#endif
}

PluginSetup make_notification_setup() {
    return [](Application& app) -> Status {
        app.manage(std::make_shared<NotificationPlugin>(
            running_program_name(), app.config().product_name.value_or("")));
        return {};
    };
}

namespace {

// Runs `work` on the task runtime with its own copy of the call.
template <class Work>
void run_as_task(Application& app, const Invocation& invocation, Work work) {
    app.tasks().spawn([invocation, work = std::move(work)]() mutable { work(invocation); });
}

void reject_with(const Invocation& invocation, const Error& error) {
    invocation.responder->reject_text(error.message);
}

bool handle_listener_command(Application& app, Invocation& invocation,
                             const std::shared_ptr<NotificationPlugin>& plugin) {
    CommandArgs args(invocation);
    auto event = args.required<std::string>("event");
    if (!event) {
        reject_with(invocation, event.error());
        return true;
    }
    if (invocation.command == "register_listener") {
        auto reference = args.required<std::string>("handler");
        if (!reference) {
            reject_with(invocation, reference.error());
            return true;
        }
        auto channel = bridge::open_page_channel(app, invocation.caller, *reference);
        if (!channel) {
            reject_with(invocation, args.invalid("handler", channel.error().message));
            return true;
        }
        std::uint32_t id = (*channel)->id();
        plugin->add_listener(NotificationListener{
            .event = std::move(*event),
            .channel_id = id,
            .send = [channel = std::move(*channel)](const nlohmann::json& value) {
                channel->send_json(value);
            }});
    } else {
        auto channel_id = args.required<std::uint32_t>("channelId");
        if (!channel_id) {
            reject_with(invocation, channel_id.error());
            return true;
        }
        plugin->remove_listeners(*event, *channel_id);
    }
    invocation.responder->resolve(nullptr);
    return true;
}

}  // namespace

CommandHandler make_notification_command_handler() {
    return [](Application& app, Invocation& invocation) -> bool {
        const std::string& command = invocation.command;
        if (command != "notify" && command != "request_permission" &&
            command != "is_permission_granted" && command != "register_action_types" &&
            command != "remove_active" && command != "register_listener" &&
            command != "remove_listener") {
            return false;
        }
        auto plugin = app.state<NotificationPlugin>();
        if (!plugin) {
            invocation.responder->reject_text("the notification plug-in is not set up");
            return true;
        }
        if (command == "register_listener" || command == "remove_listener") {
            return handle_listener_command(app, invocation, plugin);
        }
        run_as_task(app, invocation, [plugin, command](const Invocation& call) {
            CommandArgs args(call);
            if (command == "request_permission") {
                call.responder->resolve("granted");
            } else if (command == "is_permission_granted") {
                call.responder->resolve(true);
            } else if (command == "register_action_types") {
                auto types = args.required<std::vector<NotificationActionType>>("types");
                if (!types) {
                    reject_with(call, types.error());
                    return;
                }
                plugin->register_action_types(std::move(*types));
                call.responder->resolve(nullptr);
            } else if (command == "remove_active") {
                auto refs = args.optional<std::vector<ActiveNotificationRef>>("notifications");
                if (!refs) {
                    reject_with(call, refs.error());
                    return;
                }
                std::optional<std::vector<std::int32_t>> ids;
                if (*refs) {
                    ids.emplace();
                    for (const auto& ref : **refs) {
                        ids->push_back(ref.id);
                    }
                }
                plugin->remove_active(ids);
                call.responder->resolve(nullptr);
            } else {
                auto options = args.required<NotificationOptions>("options");
                if (!options) {
                    reject_with(call, options.error());
                    return;
                }
                // The page does not wait for the service; a failure to show stays here.
                call.responder->resolve(nullptr);
                (void)plugin->show(*options);
            }
        });
        return true;
    };
}

}  // namespace pelorin::commands
