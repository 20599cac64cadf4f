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
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/plugin.h"
#include "command_args/notification_options.h"
#include "commands/command_table.h"
#include "desktop/notification_client.h"

namespace pelorin::commands {

// One entry of the plug-in's listener list: an event name and the page channel that
// hears it, in the page of that web view.
struct NotificationListener {
    std::string event;
    std::uint32_t channel_id = 0;
    std::string webview_label = {};
    std::function<void(const nlohmann::json&)> send;
};

// Thread-safe: commands arrive on the bridge's thread and the task runtime, the
// service's answers and signals on the client's "notification-actions" thread. The
// listener list with the action-type table, and the registry of shown notifications,
// each have a lock of their own; no lock is held while the bus is used, and nothing
// here waits for the service.
//
// Every "Notify" and "CloseNotification" goes through the client's one queue, in the
// order show and remove_active were called, so the service sees the page's order. A
// notification is in flight from show until the service's answer, then recorded under
// the service's identifier until the service reports it closed.
class NotificationPlugin {
public:
    // `program_name`: app_name of every notification and its icon when the page names
    // none; `product_name`: the summary when the page gives no title.
    NotificationPlugin(std::string program_name, std::string product_name,
                       desktop::NotificationTiming timing = {});
    ~NotificationPlugin();
    NotificationPlugin(const NotificationPlugin&) = delete;
    NotificationPlugin& operator=(const NotificationPlugin&) = delete;

    void register_action_types(std::vector<NotificationActionType> types);
    void add_listener(NotificationListener listener);
    // Removes every entry of the event on that channel; none matching is no error.
    void remove_listeners(std::string_view event, std::uint32_t channel_id);
    // Removes every entry of the web view: its page is gone.
    void forget_page(std::string_view webview_label);
    std::size_t listener_count() const;

    // The "Notify" call for the options, as the listener list and the action-type table
    // stand now.
    desktop::NotifyRequest compose(const NotificationOptions& options) const;

    // Queues the notification behind every earlier request and returns at once.
    // `shown`, when given, hears on the client's thread how the service answered (a
    // failure is for a log only: the page has been answered already).
    void show(const NotificationOptions& options, std::function<void(Status)> shown = {});

    // Closes the notifications whose "id" is listed, or all of them when `ids` is
    // nullopt: the recorded ones now, those still in flight as soon as the service has
    // named them. Returns at once; `done`, when given, runs once the service has
    // answered every close sent now (at once when there is none). Nothing happens
    // before the first show.
    void remove_active(const std::optional<std::vector<std::int32_t>>& ids,
                       std::function<void()> done = {});

private:
    struct Recorded {
        std::int32_t id = 0;
        nlohmann::json options;
    };
    struct InFlight {
        std::int32_t id = 0;
        nlohmann::json options;
        bool close_when_named = false;  // remove_active asked for it before the answer
    };

    void on_answer(std::uint64_t ticket, Result<std::uint32_t> service_id);
    void on_signal(const desktop::NotificationSignal& signal);
    std::vector<NotificationListener> listeners_of(std::string_view event) const;
    // The client, started on first use; starting it does not touch the bus.
    desktop::NotificationClient& client();
    desktop::NotificationClient* started_client();

    const std::string m_program_name;
    const std::string m_product_name;
    const desktop::NotificationTiming m_timing;

    mutable std::mutex m_state_mutex;
    std::map<std::string, NotificationActionType> m_action_types;
    std::vector<NotificationListener> m_listeners;

    mutable std::mutex m_registry_mutex;
    std::map<std::uint32_t, Recorded> m_registry;
    std::uint64_t m_next_ticket = 0;
    std::map<std::uint64_t, InFlight> m_in_flight;
    // Service identifiers reported closed while a "Notify" answer was still due: the
    // answer that names one of them must not record a notification that is already
    // gone. Emptied whenever nothing is in flight.
    std::set<std::uint32_t> m_closed_early;

    std::mutex m_client_mutex;
    // Last, so its thread ends before the state it reads goes away.
    std::unique_ptr<desktop::NotificationClient> m_client;
};

// The plug-in's page script: the page's `window.Notification` backed by this set;
// none when the build embedded no script.
std::optional<PageScript> notification_page_script();
// The page script's template with its platform switch filled in for this platform.
std::string fill_notification_script(std::string_view template_text);

// Creates the plug-in's state and keeps it with the application.
PluginSetup make_notification_setup();

CommandTable make_notification_commands();
// The plug-in "notification": its commands, its state's set-up and its page script.
Plugin make_notification_command_set();

}  // namespace pelorin::commands
