// A private session bus for one test, and a recorder that plays the desktop's
// notification service on it. The recorder is a stand-in only where exact arguments
// and chosen signals must be checked; the real service (dunst) is tested beside it.
// Every process started here is stopped by its process id.
#pragma once

#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/check.h"
#include "base/glib_ptr.h"

namespace pelorin::notify_test {

using namespace std::chrono_literals;

// A child process, stopped and reaped when this goes away.
class Child {
public:
    explicit Child(std::vector<std::string> argv, int* stdout_fd = nullptr) {
        std::vector<gchar*> args;
        for (auto& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        GError* raw = nullptr;
        gboolean spawned = g_spawn_async_with_pipes(
            nullptr, args.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
            nullptr, &m_pid, nullptr, stdout_fd, nullptr, &raw);
        GErrorPtr error(raw);
        PELORIN_CHECK(spawned, "spawn a test process");
    }
    ~Child() {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return m_pid; }

private:
    GPid m_pid = 0;
};

// Reads one line from `fd`, waiting at most `limit`.
inline std::string read_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd poll_fd{fd, POLLIN, 0};
        if (poll(&poll_fd, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        if (read(fd, &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(c);
    }
    return line;
}

inline GObjectPtr<GDBusConnection> connect_to(const std::string& address) {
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

// A dbus-daemon of this test only; the process's session bus while it lives. It starts
// no service on demand, so only the services a test starts are on it.
class PrivateBus {
public:
    PrivateBus()
        : m_daemon({"dbus-daemon", "--nofork", "--print-address=1",
                    std::string("--config-file=") + PELORIN_SOURCE_DIR +
                        "/tests/harness/session-no-activation.conf"},
                   &m_stdout) {
        m_address = read_line(m_stdout, 10s);
        PELORIN_CHECK(!m_address.empty(), "address of the private bus");
        g_setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), TRUE);
    }
    ~PrivateBus() {
        g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
        close(m_stdout);
    }
    const std::string& address() const { return m_address; }

    bool wait_for_owner(const char* name, std::chrono::milliseconds limit) const {
        auto probe = connect_to(m_address);
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            GVariantPtr reply(g_dbus_connection_call_sync(
                probe.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
            gboolean owned = FALSE;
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

private:
    int m_stdout = -1;
    Child m_daemon;
    std::string m_address;
};

// Owns org.freedesktop.Notifications on the bus and records every call as GVariant
// text; answers Notify with 1, 2, 3 ... and emits the signals a test asks for from the
// name's owner, as the real service does. On request it holds its Notify answers back
// (a slow or hung service) or reports a notification closed before answering for it.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const std::string& address) : m_connection(connect_to(address)) {
        std::promise<void> ready;
        auto registered = ready.get_future();
        m_thread = std::jthread([this, &ready](std::stop_token stop) { serve(stop, ready); });
        registered.wait();
        GVariantPtr reply(g_dbus_connection_call_sync(
            m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        PELORIN_CHECK(reply != nullptr, "own the notification service's name");
    }
    ~NotificationRecorder() {
        for (auto [invocation, id] : m_held) {
            // Never answered: the caller's own time-out ends its wait.
            g_object_unref(invocation);
        }
        m_thread.request_stop();
        g_main_context_wakeup(m_context);
        m_thread.join();
        g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
        g_main_context_unref(m_context);
    }

    // Waits until `count` calls arrived; the calls so far.
    std::vector<std::string> wait_for_calls(std::size_t count, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return m_calls.size() >= count; });
        return m_calls;
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    // Every CloseNotification from now on fails.
    void refuse_closing() { m_refuse_closing.store(true); }

    // From now on Notify is answered only by release_answers (never, for a hung service).
    void hold_answers() { m_hold.store(true); }
    // Answers every held Notify, in the order they came, and stops holding.
    void release_answers() {
        m_hold.store(false);
        std::vector<std::pair<GDBusMethodInvocation*, std::uint32_t>> held;
        {
            std::lock_guard lock(m_mutex);
            held.swap(m_held);
        }
        for (auto [invocation, id] : held) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        }
        g_dbus_connection_flush_sync(m_connection.get(), nullptr, nullptr);
    }
    // While on, NotificationClosed(id, 3) goes out before the answer to each Notify.
    void close_before_answering(bool on) { m_close_first.store(on); }

    void emit(const char* signal, GVariant* parameters) {
        g_dbus_connection_emit_signal(m_connection.get(), nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", signal, parameters, nullptr);
        g_dbus_connection_flush_sync(m_connection.get(), nullptr, nullptr);
    }

private:
    static constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify"><arg type="s"/><arg type="u"/><arg type="s"/><arg type="s"/><arg type="s"/>
      <arg type="as"/><arg type="a{sv}"/><arg type="i"/><arg type="u" direction="out"/></method>
    <method name="CloseNotification"><arg type="u"/></method>
  </interface></node>)";

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer data) {
        auto* self = static_cast<NotificationRecorder*>(data);
        GCharPtr text(g_variant_print(parameters, TRUE));
        std::uint32_t id = 0;
        {
            std::lock_guard lock(self->m_mutex);
            self->m_calls.push_back(std::string(method) + text.get());
            if (std::string_view(method) == "Notify") {
                id = ++self->m_next_id;
            }
        }
        if (std::string_view(method) == "Notify") {
            if (self->m_hold.load()) {
                std::lock_guard lock(self->m_mutex);
                // The call's reference stays with the held answer.
                self->m_held.emplace_back(invocation, id);
            } else {
                if (self->m_close_first.load()) {
                    self->emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
                }
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
            }
        } else if (self->m_refuse_closing.load()) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                       "refused by the test");
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        self->m_changed.notify_all();
    }

    void serve(std::stop_token stop, std::promise<void>& ready) {
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        static const GDBusInterfaceVTable vtable = {&NotificationRecorder::on_call, nullptr, nullptr, {}};
        guint registration = g_dbus_connection_register_object(
            m_connection.get(), "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
            this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        ready.set_value();
        while (!stop.stop_requested()) {
            g_main_context_iteration(m_context, TRUE);
        }
        g_dbus_connection_unregister_object(m_connection.get(), registration);
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_main_context_pop_thread_default(m_context);
    }

    GObjectPtr<GDBusConnection> m_connection;
    GMainContext* m_context = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    std::uint32_t m_next_id = 0;
    std::atomic<bool> m_refuse_closing{false};
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_close_first{false};
    std::vector<std::pair<GDBusMethodInvocation*, std::uint32_t>> m_held;
    std::jthread m_thread;
};

// A private X server on a free display; the process's display while it lives.
class PrivateDisplay {
public:
    PrivateDisplay() : m_server({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, &m_stdout) {
        std::string number = read_line(m_stdout, 15s);
        PELORIN_CHECK(!number.empty(), "display number of Xvfb");
        g_setenv("DISPLAY", (":" + number).c_str(), TRUE);
    }
    ~PrivateDisplay() { close(m_stdout); }

private:
    int m_stdout = -1;
    Child m_server;
};

// What the plug-in's listeners were sent, in order.
class SentMessages {
public:
    void push(std::string text) {
        {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(std::move(text));
        }
        m_changed.notify_all();
    }
    std::vector<std::string> wait_for(std::size_t count, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return m_messages.size() >= count; });
        return m_messages;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_messages;
};

}  // namespace pelorin::notify_test
