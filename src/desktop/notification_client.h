// A client of the desktop's notification service (org.freedesktop.Notifications on the
// session bus): shows and closes notifications and hears which of them the user
// activated or the service closed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace pelorin::desktop {

// The arguments of one "Notify" call.
struct NotifyRequest {
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;  // key, label, key, label ...
    std::optional<std::string> sound_name;  // the hint "sound-name"
    std::int32_t expire_timeout = -1;       // the service's default
};

struct ActionInvoked {
    std::uint32_t id = 0;
    std::string action_key;
};
struct NotificationClosed {
    std::uint32_t id = 0;
    std::uint32_t reason = 0;
};
using NotificationSignal = std::variant<ActionInvoked, NotificationClosed>;

// Thread-safe. Owns a session-bus connection of its own and the thread
// "notification-actions", which reads the service's signals one at a time and hands
// each to the signal handler; the handler runs on that thread only.
class NotificationClient {
public:
    using SignalHandler = std::function<void(const NotificationSignal&)>;

    // Connects to the session bus and subscribes to the service's signals before it
    // returns, so no signal of a notification shown afterwards is missed.
    [[nodiscard]] static Result<std::unique_ptr<NotificationClient>> connect(SignalHandler handler);

    ~NotificationClient();
    NotificationClient(const NotificationClient&) = delete;
    NotificationClient& operator=(const NotificationClient&) = delete;

    // Blocks until the service answers; the service's identifier of the notification.
    [[nodiscard]] Result<std::uint32_t> notify(const NotifyRequest& request);
    // Blocks until the service answers.
    [[nodiscard]] Status close(std::uint32_t id);

    struct Impl;

private:
    explicit NotificationClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace pelorin::desktop
