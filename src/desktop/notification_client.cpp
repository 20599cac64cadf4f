/*
 * Runs a private GLib main context on a thread of its own that sends Notify and CloseNotification
 * calls to the desktop notification service over the session bus, and turns the service's
 * ActionInvoked and NotificationClosed signals into calls of the SignalHandler. Callers on any
 * thread push a Call onto a mutex-guarded queue and wake the context; the thread drains the queue,
 * opening the bus connection only when a call is waiting and there is no link. Replies, signals
 * and the connect result all arrive on that thread, so the connection state needs no lock.
 * Destruction sets `stopping`, wakes the thread and joins it; the thread then cancels all work,
 * waits for every callback GDBus owes, and closes the connection.
 */
#include "desktop/notification_client.h"

#include <gio/gio.h>

#include <algorithm>
#include <deque>
#include <future>
#include <mutex>
#include <utility>

#include "base/glib_error.h"
#include "base/report.h"
#include "desktop/session_bus.h"

namespace pelorin::desktop {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";

// GDBus takes timeouts as int milliseconds, so the count is clamped to 1..G_MAXINT: zero or a
// negative duration becomes 1 ms, and 3,000,000,000 ms becomes G_MAXINT instead of wrapping; 30 s
// gives 30000.
int milliseconds_of(std::chrono::milliseconds duration) {
    return static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(duration.count(), 1, G_MAXINT));
}

}  // namespace

struct NotificationClient::Impl {
    // One method call to the service, waiting in the queue or on the bus.
    struct Call {
        const char* method = nullptr;
        GVariantPtr parameters;  // sunk
        const GVariantType* reply_type = nullptr;
        std::function<void(Result<GVariantPtr>)> done;
    };
    // Allocated on the heap for each sent call and passed to GDBus as user data, because the
    // static reply callback needs both the Impl and the Call.
    struct InFlight {
        Impl* impl;
        Call call;
    };
    // While `connecting`, drain sends nothing; on_connected runs drain again once the attempt
    // ends.
    enum class Link { none, connecting, connected };

    SignalHandler handler;
    NotificationTiming timing;
    // A context of its own means every GDBus callback for this client runs on the client's thread,
    // which pushes it as its thread default.
    GMainContextPtr context{g_main_context_new()};
    GThread* thread = nullptr;

    std::mutex mutex;  // guards `queue` and `stopping`
    std::deque<Call> queue;
    bool stopping = false;

    // Touched on the thread only.
    Link link = Link::none;
    GObjectPtr<GDBusConnection> connection;
    // Zero means no signal subscription is active.
    guint subscription = 0;
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};  // every call
    GObjectPtr<GCancellable> connect_cancellable;               // the connect under way
    int outstanding = 0;                                        // callbacks GDBus still owes us

    bool is_stopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // The wakeup comes after the lock is released; it makes a thread blocked in
    // g_main_context_iteration return and drain the new call.
    void enqueue(Call call) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(call));
        }
        g_main_context_wakeup(context.get());
    }

    std::optional<Call> take() {
        std::lock_guard lock(mutex);
        if (queue.empty()) {
            return std::nullopt;
        }
        Call call = std::move(queue.front());
        queue.pop_front();
        return call;
    }

    // Pushing to the front lets a call that found no connection keep its place ahead of the calls
    // queued after it.
    void put_back(Call call) {
        std::lock_guard lock(mutex);
        queue.push_front(std::move(call));
    }

    // Sends what is queued, in order, once the connection is there.
    void drain() {
        while (link != Link::connecting) {
            std::optional<Call> call = take();
            if (!call) {
                return;
            }
            // A connection the bus has closed is dropped, so the next check starts a new connect.
            if (link == Link::connected && g_dbus_connection_is_closed(connection.get())) {
                drop_connection();
            }
            // The call goes back to the front and a connect starts; the loop then stops at
            // `connecting`.
            if (link == Link::none) {
                put_back(std::move(*call));
                start_connecting();
                continue;
            }
            send(std::move(*call));
        }
    }

    void send(Call call) {
        // Counted in `outstanding` so that shutdown keeps iterating until this reply's callback
        // has freed the InFlight.
        auto* in_flight = new InFlight{this, std::move(call)};
        ++outstanding;
        g_dbus_connection_call(
            connection.get(), service_name, service_path, service_interface, in_flight->call.method,
            in_flight->call.parameters.get(), in_flight->call.reply_type, G_DBUS_CALL_FLAGS_NONE,
            milliseconds_of(timing.call_timeout), cancellable.get(), &Impl::on_reply, in_flight);
    }

    static void on_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
        // Retaking ownership frees the InFlight on every path below, including the early return.
        std::unique_ptr<InFlight> in_flight(static_cast<InFlight*>(data));
        Impl* self = in_flight->impl;
        // Decremented before the stopping check, because the shutdown loop in run waits on this
        // count.
        --self->outstanding;
        auto reply = with_gerror([&](GError** error) {
            return GVariantPtr(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error));
        });
        // During shutdown the reply is dropped and `done` is not called.
        if (self->is_stopping()) {
            return;
        }
        // A failing callback loses its own answer only.
        run_guarded(
            [&] { return describe_answer(in_flight->call); },
            [&] {
                if (reply) {
                    in_flight->call.done(std::move(*reply));
                } else {
                    in_flight->call.done(failf("the notification service did not answer {}: {}",
                                               in_flight->call.method, reply.error().message));
                }
            });
    }

    static std::string describe_answer(const Call& call) {
        return fmt::format("handling the notification service's answer to {}", call.method);
    }

    // Fails every call still queued with the same error, in queue order, each guarded on its own.
    void fail_queued(const Error& error) {
        while (std::optional<Call> call = take()) {
            run_guarded([&] { return describe_answer(*call); },
                        [&] { call->done(std::unexpected(error)); });
        }
    }

    // A fresh cancellable for each attempt lets shutdown cancel a connect under way; the connect
    // callback is counted in `outstanding` like a reply.
    void start_connecting() {
        link = Link::connecting;
        ++outstanding;
        connect_cancellable = adopt(g_cancellable_new());
        open_session_bus_async(session_bus_address(),
                               std::chrono::milliseconds(milliseconds_of(timing.connect_timeout)),
                               connect_cancellable.get(), [this](Result<BusConnection> opened) {
                                   on_connected(std::move(opened));
                               });
    }

    void on_connected(Result<BusConnection> opened) {
        --outstanding;
        // A bus that opened although shutdown began is closed at once rather than kept.
        if (is_stopping()) {
            if (opened) {
                g_dbus_connection_close(opened->get(), nullptr, nullptr, nullptr);
            }
            return;
        }
        connect_cancellable.reset();
        // Back to `none` before the result is checked, so after a failure the next queued call
        // starts a new attempt.
        link = Link::none;
        if (!opened) {
            // One failed connect fails every call waiting in the queue, not only the call that
            // started it.
            fail_queued(Error{
                fmt::format("cannot connect to the session bus: {}", opened.error().message)});
            return;
        }
        connection = std::move(*opened);
        // Signals are taken only from the owner of the service's name: any other peer on
        // the bus could otherwise make up activations of our notifications.
        subscription = g_dbus_connection_signal_subscribe(
            connection.get(), service_name, service_interface, nullptr, service_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_signal, this, nullptr);
        link = Link::connected;
        drain();
    }

    // Unsubscribes before releasing the connection, so no signal reaches the handler through the
    // old subscription.
    void drop_connection() {
        if (subscription != 0) {
            g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
            subscription = 0;
        }
        connection.reset();
        link = Link::none;
    }

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* signal_name, GVariant* parameters, gpointer data) noexcept {
        auto* self = static_cast<Impl*>(data);
        // A failing handler loses this one signal; the thread keeps reading.
        run_guarded([&] { return fmt::format("handling the notification signal {}", signal_name); },
                    [&] { self->dispatch_signal(signal_name, parameters); });
    }

    void dispatch_signal(std::string_view name, GVariant* parameters) {
        // The argument types are checked first so that the g_variant_get format always matches
        // what the service actually sent.
        if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            guint32 id = 0;
            const gchar* key = nullptr;
            // With "&s" the key points into `parameters`, which lives only for the duration of
            // this signal's handling.
            g_variant_get(parameters, "(u&s)", &id, &key);
            handler(ActionInvoked{id, key});
        } else if (name == "NotificationClosed" &&
                   g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 id = 0;
            guint32 reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            handler(NotificationClosed{id, reason});
        }
        // Any other signal of the interface, or one with other arguments, is not ours.
    }

    // Each pass sends what is queued, then blocks for one event; the wakeups from enqueue or from
    // the destructor end that block.
    static gpointer run(gpointer data) noexcept {
        auto* self = static_cast<Impl*>(data);
        GMainContext* context = self->context.get();
        g_main_context_push_thread_default(context);
        while (!self->is_stopping()) {
            self->drain();
            g_main_context_iteration(context, TRUE);
        }
        // Every call still on the bus, and a connect under way, ends now; their
        // callbacks come back through this context and must run before the state goes.
        g_cancellable_cancel(self->cancellable.get());
        if (self->connect_cancellable) {
            g_cancellable_cancel(self->connect_cancellable.get());
        }
        // Each reply and the connect callback decrement `outstanding`, so this loop ends once all
        // of them have run after cancellation.
        while (self->outstanding > 0) {
            g_main_context_iteration(context, TRUE);
        }
        if (self->connection) {
            GDBusConnection* connection = self->connection.get();
            if (self->subscription != 0) {
                g_dbus_connection_signal_unsubscribe(connection, self->subscription);
                self->subscription = 0;
            }
            // Closed only after unsubscribing, on the thread that owns the connection's context.
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            self->connection.reset();
        }
        // Lets the connection drop its hold on the subscription's data in this context.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        return nullptr;
    }
};

NotificationClient::NotificationClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// The thread starts at once with the Impl's address; the unique_ptr keeps that address stable when
// it moves into the client.
std::unique_ptr<NotificationClient> NotificationClient::start(SignalHandler handler,
                                                              NotificationTiming timing) {
    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);
    impl->timing = timing;
    impl->thread = g_thread_new("notification-actions", &Impl::run, impl.get());
    return std::unique_ptr<NotificationClient>(new NotificationClient(std::move(impl)));
}

// After the join the thread touches nothing more, so the Impl can be destroyed with the client.
NotificationClient::~NotificationClient() {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    g_main_context_wakeup(m_impl->context.get());
    g_thread_join(m_impl->thread);
}

// Builds the Notify arguments in the service's order: app name, replaced id, icon, summary, body,
// actions, hints and expiry timeout.
void NotificationClient::notify(const NotifyRequest& request, NotifyDone done) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const auto& action : request.actions) {
        g_variant_builder_add(&actions, "s", action.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The sound-name hint is sent only when a name is given; otherwise the hints dictionary stays
    // empty.
    if (request.sound_name) {
        g_variant_builder_add(&hints, "{sv}", "sound-name",
                              g_variant_new_string(request.sound_name->c_str()));
    }
    // The sink turns the floating variant into a full reference owned by the Call.
    GVariantPtr parameters(g_variant_ref_sink(g_variant_new(
        "(susssasa{sv}i)", request.app_name.c_str(), request.replaces_id, request.app_icon.c_str(),
        request.summary.c_str(), request.body.c_str(), &actions, &hints, request.expire_timeout)));
    m_impl->enqueue(Impl::Call{.method = "Notify",
                               .parameters = std::move(parameters),
                               .reply_type = G_VARIANT_TYPE("(u)"),
                               .done = [done = std::move(done)](Result<GVariantPtr> reply) {
                                   // Without a callback the reply or error is simply dropped.
                                   if (!done) {
                                       return;
                                   }
                                   if (!reply) {
                                       done(std::unexpected(reply.error()));
                                       return;
                                   }
                                   guint32 id = 0;
                                   // The reply type "(u)" was passed to the call, so a successful
                                   // reply always holds exactly one uint32, the notification id.
                                   g_variant_get(reply->get(), "(u)", &id);
                                   done(id);
                               }});
}

// No reply type is given, so any reply counts as success and `done` receives an empty value.
void NotificationClient::close(std::uint32_t id, CloseDone done) {
    m_impl->enqueue(
        Impl::Call{.method = "CloseNotification",
                   .parameters = GVariantPtr(g_variant_ref_sink(g_variant_new("(u)", id))),
                   .reply_type = nullptr,
                   .done = [done = std::move(done)](Result<GVariantPtr> reply) {
                       if (!done) {
                           return;
                       }
                       if (!reply) {
                           done(std::unexpected(reply.error()));
                       } else {
                           done({});
                       }
                   }});
}

}  // namespace pelorin::desktop
