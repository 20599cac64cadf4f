/*
 * Asks the desktop portal once for its colour-scheme setting and turns the outcome into a single
 * yes-or-no callback. read_portal_prefers_dark arms a time limit and opens a session-bus
 * connection; on_connected sends the Settings Read call, and on_reply decodes its answer. All
 * three share one PortalQuery through reference-counted handles. Whichever finishes first calls
 * answer, which stops the timer, cancels the outstanding step and closes the connection; the
 * others only release their handles.
 */
#include "desktop/portal_theme.h"

#include <gio/gio.h>

#include <memory>

#include "base/glib_error.h"
#include "base/report.h"
#include "desktop/session_bus.h"

namespace pelorin::desktop {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";

// One query in flight. Each pending callback (connection, call, time limit) holds a
// reference; the first outcome answers, later ones only clean up.
struct PortalQuery {
    std::function<void(bool)> done;
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    GObjectPtr<GDBusConnection> connection;
    guint timer = 0;
    bool answered = false;

    // Only the first call does anything. Cancelling aborts a pending opening or Read call, whose
    // callbacks then arrive with errors and find answered already set.
    void answer(bool dark) {
        if (answered) {
            return;
        }
        answered = true;
        if (timer != 0) {
            g_source_remove(timer);
            timer = 0;
        }
        g_cancellable_cancel(cancellable.get());
        close_connection();
        // done is moved into a local first, so the query no longer holds the callback once it has
        // run.
        auto callback = std::move(done);
        callback(dark);
    }

    void close_connection() {
        if (connection) {
            g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
            connection.reset();
        }
    }
};

using QueryRef = std::shared_ptr<PortalQuery>;

constexpr std::string_view kAnswering = "answering the desktop's colour-scheme query";

bool innermost_is_dark(GVariant* reply) {
    // The reply has type (v) and child 0 is the setting. The loop unwraps variants nested to any
    // depth, so <<uint32 1>> gives true, while a uint32 0 or a string gives false.
    GVariantPtr value(g_variant_get_child_value(reply, 0));
    while (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT)) {
        value.reset(g_variant_get_variant(value.get()));
    }
    return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32) &&
           g_variant_get_uint32(value.get()) == 1;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    // Takes over the heap QueryRef made for this call, so its reference is dropped on every path
    // out.
    std::unique_ptr<QueryRef> query(static_cast<QueryRef*>(data));
    run_guarded(kAnswering, [&] {
        auto reply = with_gerror([&](GError** error) {
            return GVariantPtr(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error));
        });
        (*query)->answer(reply && innermost_is_dark(reply->get()));
    });
}

void on_connected(const QueryRef& query, Result<BusConnection> connection) {
    PortalQuery& self = *query;
    if (!connection) {
        self.answer(false);
        return;
    }
    // Stored before the answered check, so close_connection can close it when the timer has
    // already answered.
    self.connection = std::move(*connection);
    if (self.answered) {  // the time ran out while connecting
        self.close_connection();
        return;
    }
    // The call gets its own heap QueryRef, which on_reply frees; the shared cancellable lets
    // answer abort the call.
    g_dbus_connection_call(
        self.connection.get(), portal_name, portal_path, settings_interface, "Read",
        g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(portal_theme_time_limit.count()),
        self.cancellable.get(), &on_reply, new QueryRef(query));
}

}  // namespace

void read_portal_prefers_dark(std::string bus_address, std::chrono::milliseconds limit,
                              std::function<void(bool dark)> done) {
    auto query = std::make_shared<PortalQuery>();
    query->done = std::move(done);
    // The timer holds its own heap QueryRef, which the destroy notifier releases when the source
    // goes, whether it fired or answer removed it.
    query->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
        [](gpointer data) noexcept -> gboolean {
            PortalQuery& self = **static_cast<QueryRef*>(data);
            self.timer = 0;  // this source ends now; answer() must not remove it
            run_guarded(kAnswering, [&] { self.answer(false); });
            return G_SOURCE_REMOVE;
        },
        new QueryRef(query), [](gpointer data) noexcept { delete static_cast<QueryRef*>(data); });
    // The time limit above covers the connection and the call together.
    open_session_bus_async(
        bus_address, no_time_limit, query->cancellable.get(),
        [query](Result<BusConnection> connection) { on_connected(query, std::move(connection)); });
}

}  // namespace pelorin::desktop
