// A recorder that plays the desktop's notification service on a private session bus
// (tests/support). It is a stand-in only where exact arguments and chosen signals must
// be checked; the real service (dunst) is tested beside it.
#pragma once

#include <gio/gio.h>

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
#include "private_bus.h"

namespace pelorin::notify_test {

using namespace std::chrono_literals;

// The bus these tests run on: the process's session bus while it lives, so that the
// plug-in's own connection goes to it.
inline test_support::PrivateBus::Options session_bus() {
    test_support::PrivateBus::Options options;
    options.session_bus_of_process = true;
    return options;
}

// Owns org.freedesktop.Notifications on the bus and records every call as GVariant
// text; answers Notify with 1, 2, 3 ... and emits the signals a test asks for from the
// name's owner, as the real service does. On request it holds its Notify answers back
// (a slow or hung service) or reports a notification closed before answering for it.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const std::string& address)
        : m_connection(test_support::connect_to_bus(address)) {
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
    std::vector<std::string> wait_for_calls(std::size_t count,
                                            std::chrono::milliseconds limit = 5s) {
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
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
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
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.Failed", "refused by the test");
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        self->m_changed.notify_all();
    }

    void serve(std::stop_token stop, std::promise<void>& ready) {
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        static const GDBusInterfaceVTable vtable = {
            &NotificationRecorder::on_call, nullptr, nullptr, {}};
        guint registration =
            g_dbus_connection_register_object(m_connection.get(), "/org/freedesktop/Notifications",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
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
