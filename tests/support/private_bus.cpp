/*
 * Starts a private dbus-daemon as a child, takes the bus address from its first output line, and
 * can export that address as the process's session bus. The destructor restores or removes
 * DBUS_SESSION_BUS_ADDRESS only when it was exported. The daemon itself stops when the
 * ChildProcess member is destroyed. wait_for_owner polls the daemon's NameHasOwner over a separate
 * connection.
 */
#include "private_bus.h"

#include <thread>
#include <vector>

#include "base/check.h"

namespace pelorin::test_support {
namespace {

std::vector<std::string> daemon_command(const PrivateBus::Options& options) {
    // --print-address=1 writes the address to standard output, where ChildProcess reads it, and
    // --nofork keeps the daemon as the spawned process, so signalling its pid stops it.
    std::vector<std::string> argv{"dbus-daemon", "--nofork", "--print-address=1",
                                  "--config-file=" PELORIN_TEST_BUS_CONFIG};
    if (options.socket_path) {
        argv.push_back("--address=unix:path=" + *options.socket_path);
    }
    return argv;
}

}  // namespace

GObjectPtr<GDBusConnection> connect_to_bus(const std::string& address) {
    GError* raw = nullptr;
    auto connection = GObjectPtr<GDBusConnection>(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    GErrorPtr error(raw);
    PELORIN_CHECK(connection != nullptr, "connect to the private bus");
    return connection;
}

PrivateBus::PrivateBus(Options options) : m_daemon(daemon_command(options)) {
    // The address is empty when the daemon printed no line within ten seconds or its output ended.
    m_address = m_daemon.next_line(10s).value_or("");
    PELORIN_CHECK(!m_address.empty(), "address of the private bus");
    if (options.session_bus_of_process) {
        // A null result means the variable was unset, so the destructor unsets it again instead of
        // restoring a value.
        if (const char* previous = g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
            m_previous_address = previous;
        }
        g_setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), TRUE);
        m_exported = true;
    }
}

PrivateBus::~PrivateBus() {
    if (!m_exported) {
        return;
    }
    if (m_previous_address) {
        g_setenv("DBUS_SESSION_BUS_ADDRESS", m_previous_address->c_str(), TRUE);
    } else {
        g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

bool PrivateBus::wait_for_owner(const char* name, std::chrono::milliseconds limit) const {
    // A fresh connection is opened for each call and is dropped when the call returns.
    auto probe = connect_to_bus(m_address);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        GVariantPtr reply(g_dbus_connection_call_sync(
            probe.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        gboolean owned = FALSE;
        // A failed call leaves the reply null and counts as not owned, so it is retried until the
        // deadline.
        if (reply) {
            g_variant_get(reply.get(), "(b)", &owned);
        }
        if (owned) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

}  // namespace pelorin::test_support
