/*
 * Works out the session-bus address and opens private client connections to it.
 * open_session_bus_async hands an Opening to GIO's asynchronous connect, together with an optional
 * timer. The timer only marks the opening as timed out and cancels it. on_opened, GIO's single
 * callback, stops the timer, turns that cancellation into kBusTimedOut and calls done.
 * open_session_bus reuses this path for a limited wait by running it in a private main context
 * until done has stored the outcome.
 */
#include "desktop/session_bus.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "base/glib_error.h"
#include "base/report.h"

namespace pelorin::desktop {

namespace {

constexpr auto kClientFlags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

// One opening under way: lives from the start of the handshake until GIO has called
// back, which it does exactly once, also after a cancellation.
struct Opening {
    BusOpened done;
    GObjectPtr<GCancellable> cancellable;
    GSource* timer = nullptr;  // holds a reference while attached
    bool timed_out = false;

    void stop_timer() {
        if (timer != nullptr) {
            g_source_destroy(timer);
            g_source_unref(timer);
            timer = nullptr;
        }
    }
};

void on_opened(GObject*, GAsyncResult* result, gpointer data) noexcept {
    // The timer callback holds a raw pointer to this Opening with no destroy notifier, so the
    // timer is stopped here, before the Opening is freed when this function returns.
    std::unique_ptr<Opening> opening(static_cast<Opening*>(data));
    opening->stop_timer();
    run_guarded("handing over a session-bus connection", [&] {
        auto connection = with_gerror([&](GError** error) {
            return adopt(g_dbus_connection_new_for_address_finish(result, error));
        });
        // Only a failed opening is relabelled; a connection that completed even though the timer
        // fired is still handed over.
        if (!connection && opening->timed_out) {
            connection = fail(std::string(kBusTimedOut));
        }
        opening->done(std::move(connection));
    });
}

}  // namespace

std::string session_bus_address(const Environment& env, unsigned user_id) {
    if (auto address = env.get("DBUS_SESSION_BUS_ADDRESS")) {
        return *address;
    }
    // For example, XDG_RUNTIME_DIR=/run/user/1000 with no DBUS_SESSION_BUS_ADDRESS gives
    // unix:path=/run/user/1000/bus.
    if (auto runtime_dir = env.get("XDG_RUNTIME_DIR")) {
        return "unix:path=" + *runtime_dir + "/bus";
    }
    return fmt::format("unix:path=/run/user/{}/bus", user_id);
}

std::string session_bus_address() { return session_bus_address(Environment::current(), getuid()); }

void open_session_bus_async(const std::string& address, BusTimeLimit limit,
                            GCancellable* cancellable, BusOpened done) {
    auto opening = std::make_unique<Opening>();
    opening->done = std::move(done);
    // A caller's cancellable gets an extra reference, so it outlives the opening. Without one, a
    // private cancellable gives the timer something to cancel.
    opening->cancellable = cancellable != nullptr
                               ? GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable)))
                               : adopt(g_cancellable_new());
    if (limit) {
        // A bus that accepts the socket but never finishes the handshake would otherwise
        // hold the caller for good.
        const auto milliseconds = std::max<std::chrono::milliseconds::rep>(limit->count(), 0);
        opening->timer = g_timeout_source_new(static_cast<guint>(milliseconds));
        g_source_set_callback(
            opening->timer,
            +[](gpointer data) noexcept -> gboolean {
                auto* self = static_cast<Opening*>(data);
                self->timed_out = true;
                g_cancellable_cancel(self->cancellable.get());
                return G_SOURCE_REMOVE;
            },
            opening.get(), nullptr);
        g_source_attach(opening->timer, g_main_context_get_thread_default());
    }
    // Read before the call, because the same argument list also releases the pointer and the
    // evaluation order of arguments is unspecified.
    GCancellable* stop = opening->cancellable.get();
    g_dbus_connection_new_for_address(address.c_str(), kClientFlags, nullptr, stop, &on_opened,
                                      opening.release());
}

Result<BusConnection> open_session_bus(const std::string& address, BusTimeLimit limit) {
    if (!limit) {
        return with_gerror([&](GError** error) {
            return adopt(g_dbus_connection_new_for_address_sync(address.c_str(), kClientFlags,
                                                                nullptr, nullptr, error));
        });
    }
    // A fresh context pushed as thread-default makes the opening and its timer attach there, so
    // iterating it runs only this opening's work.
    GMainContextPtr context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    std::optional<Result<BusConnection>> outcome;
    open_session_bus_async(address, limit, nullptr, [&outcome](Result<BusConnection> opened) {
        outcome = std::move(opened);
    });
    // done never runs inline, so outcome is still empty here. The loop ends once GIO's callback
    // has stored it, and the timer's cancellation bounds how long that takes.
    while (!outcome) {
        g_main_context_iteration(context.get(), TRUE);
    }
    g_main_context_pop_thread_default(context.get());
    return std::move(*outcome);
}

}  // namespace pelorin::desktop
