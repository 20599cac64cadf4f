// The notification set ("plugin:notification|..."): shows the page's notifications
// through the desktop's notification service and tells the page's "actionPerformed"
// listeners which notification, and which of its actions, the user activated.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/plugin.h"
#include "commands/notification_options.h"
#include "desktop/notification_client.h"

namespace pelorin::commands {

// One entry of the plug-in's listener list: an event name and the page channel that
// hears it.
struct NotificationListener {
    std::string event;
    std::uint32_t channel_id = 0;
    std::function<void(const nlohmann::json&)> send;
};

// Thread-safe: commands arrive on the bridge's threads and the task runtime, signals on
// the client's "notification-actions" thread. The listener list with the action-type
// table, and the registry of shown notifications, each have a lock of their own; no
// lock is held during a call to the notification service.
class NotificationPlugin {
public:
    // `program_name`: app_name of every notification and its icon when the page names
    // none; `product_name`: the summary when the page gives no title.
    NotificationPlugin(std::string program_name, std::string product_name);
    ~NotificationPlugin();
    NotificationPlugin(const NotificationPlugin&) = delete;
    NotificationPlugin& operator=(const NotificationPlugin&) = delete;

    void register_action_types(std::vector<NotificationActionType> types);
    void add_listener(NotificationListener listener);
    // Removes every entry of the event on that channel; none matching is no error.
    void remove_listeners(std::string_view event, std::uint32_t channel_id);

    // The "Notify" call for the options, as the listener list and the action-type table
    // stand now.
    desktop::NotifyRequest compose(const NotificationOptions& options) const;

    // Shows the notification and records it under the service's identifier. Blocks on
    // the service: call it on a worker. The failure is for the caller's log only; the
    // page has been answered already.
    [[nodiscard]] Status show(const NotificationOptions& options);

    // Closes the recorded notifications whose "id" is listed, or all of them when
    // `ids` is empty. Blocks on the service. Nothing happens before the first show.
    void remove_active(const std::optional<std::vector<std::int32_t>>& ids);

private:
    struct Recorded {
        std::int32_t id = 0;
        nlohmann::json options;
    };

    void on_signal(const desktop::NotificationSignal& signal);
    std::vector<NotificationListener> listeners_of(std::string_view event) const;
    // The client, connected on first use; nullptr when the bus cannot be reached.
    desktop::NotificationClient* client_for_show();

    const std::string m_program_name;
    const std::string m_product_name;

    mutable std::mutex m_state_mutex;
    std::map<std::string, NotificationActionType> m_action_types;
    std::vector<NotificationListener> m_listeners;

    mutable std::mutex m_registry_mutex;
    std::map<std::uint32_t, Recorded> m_registry;

    std::mutex m_client_mutex;
    // Last, so its signal thread ends before the state it reads goes away.
    std::unique_ptr<desktop::NotificationClient> m_client;
};

// The plug-in's page script: the page's `window.Notification` backed by this set;
// none when the build embedded no script.
std::optional<PageScript> notification_page_script();
// The page script's template with its platform switch filled in for this platform.
std::string fill_notification_script(std::string_view template_text);

// Creates the plug-in's state and keeps it with the application.
PluginSetup make_notification_setup();
CommandHandler make_notification_command_handler();

}  // namespace pelorin::commands
