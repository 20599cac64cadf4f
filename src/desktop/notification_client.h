// A client of the desktop's notification service (org.freedesktop.Notifications on the
// session bus): shows and closes notifications and hears which of them the user
// activated or the service closed.
#pragma once

#include <chrono>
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
    std::vector<std::string> actions;       // key, label, key, label ...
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

// How long the client waits on its peers. A service that owns the name but never
// answers must not hold anything for longer than this.
struct NotificationTiming {
    std::chrono::milliseconds call_timeout{5000};     // one Notify or CloseNotification
    std::chrono::milliseconds connect_timeout{5000};  // opening the session-bus connection
};

// Thread-safe; never blocks its caller on the bus. Owns the thread
// "notification-actions" and, on it, a session-bus connection of its own. Requests are
// queued and sent in the order they were made, without waiting for earlier answers (the
// bus keeps the order of one connection's messages, so the service receives them in
// that order); each answer, failure or time-out is handed to the request's callback on
// that thread when it comes. The service's signals are read on the same thread, one at
// a time, and handed to the signal handler there.
//
// The connection is opened on the thread when the first request comes, with its signal
// subscription in place before anything is sent, so no signal of a notification shown
// afterwards is missed. When it cannot be opened the waiting requests fail; the next
// request tries again. The bus is the one DBUS_SESSION_BUS_ADDRESS names, else the
// user's runtime folder's "bus" (no bus is ever started on demand).
class NotificationClient {
public:
    using SignalHandler = std::function<void(const NotificationSignal&)>;
    using NotifyDone = std::function<void(Result<std::uint32_t>)>;  // the service's id
    using CloseDone = std::function<void(Status)>;

    [[nodiscard]] static std::unique_ptr<NotificationClient> start(SignalHandler handler,
                                                                   NotificationTiming timing = {});

    // Stops the thread; callbacks of requests still unanswered are not called.
    ~NotificationClient();
    NotificationClient(const NotificationClient&) = delete;
    NotificationClient& operator=(const NotificationClient&) = delete;

    void notify(const NotifyRequest& request, NotifyDone done);
    void close(std::uint32_t id, CloseDone done);

    struct Impl;

private:
    explicit NotificationClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace pelorin::desktop
