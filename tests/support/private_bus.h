// A dbus-daemon of one test, stopped by its process id when the object goes. It starts
// no service on demand, so only the services a test starts are on it.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/glib_ptr.h"
#include "child_process.h"

namespace pelorin::test_support {

// A connection of its own to the bus at `address` (not the process's shared one, so
// closing the bus never ends the test).
GObjectPtr<GDBusConnection> connect_to_bus(const std::string& address);

class PrivateBus {
public:
    struct Options {
        // Listen on this socket rather than a fresh one in /tmp.
        std::optional<std::string> socket_path;
        // While the bus lives, DBUS_SESSION_BUS_ADDRESS names it in this process (and so
        // in children that inherit the environment).
        bool session_bus_of_process = false;
    };

    PrivateBus() : PrivateBus(Options{}) {}
    explicit PrivateBus(Options options);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return m_address; }

    // Whether `name` got an owner within `limit`.
    bool wait_for_owner(const char* name, std::chrono::milliseconds limit) const;

private:
    ChildProcess m_daemon;
    std::string m_address;
    bool m_exported = false;
    std::optional<std::string> m_previous_address;
};

}  // namespace pelorin::test_support
