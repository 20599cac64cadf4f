#include "desktop/notification_client.h"

#include <gio/gio.h>

#include <atomic>
#include <future>
#include <utility>

#include "base/glib_ptr.h"

namespace pelorin::desktop {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";

struct MainContextUnref {
    void operator()(GMainContext* context) const noexcept { g_main_context_unref(context); }
};

}  // namespace

struct NotificationClient::Impl {
    GObjectPtr<GDBusConnection> connection;
    SignalHandler handler;
    std::unique_ptr<GMainContext, MainContextUnref> context{g_main_context_new()};
    std::atomic<bool> stopping{false};
    std::promise<void> subscribed;
    GThread* thread = nullptr;

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* signal_name, GVariant* parameters, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        try {
            std::string_view name = signal_name;
            if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
                guint32 id = 0;
                const gchar* key = nullptr;
                g_variant_get(parameters, "(u&s)", &id, &key);
                self->handler(ActionInvoked{id, key});
            } else if (name == "NotificationClosed" &&
                       g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
                guint32 id = 0;
                guint32 reason = 0;
                g_variant_get(parameters, "(uu)", &id, &reason);
                self->handler(NotificationClosed{id, reason});
            }
            // Any other signal of the interface, or one with other arguments, is not ours.
        } catch (...) {
            // A failing handler loses this one signal; the thread keeps reading.
        }
    }

    static gpointer run(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        g_main_context_push_thread_default(self->context.get());
        // Signals are taken only from the owner of the service's name: any other peer on
        // the bus could otherwise make up activations of our notifications.
        guint subscription = g_dbus_connection_signal_subscribe(
            self->connection.get(), service_name, service_interface, nullptr, service_path,
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_signal, self, nullptr);
        self->subscribed.set_value();
        while (!self->stopping.load()) {
            g_main_context_iteration(self->context.get(), TRUE);
        }
        g_dbus_connection_signal_unsubscribe(self->connection.get(), subscription);
        // Lets the connection drop its hold on the subscription's data in this context.
        while (g_main_context_iteration(self->context.get(), FALSE)) {
        }
        g_main_context_pop_thread_default(self->context.get());
        return nullptr;
    }
};

NotificationClient::NotificationClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Result<std::unique_ptr<NotificationClient>> NotificationClient::connect(SignalHandler handler) {
    GError* raw_error = nullptr;
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!address) {
        return failf("cannot find the session bus: {}", error->message);
    }
    raw_error = nullptr;
    auto connection = GObjectPtr<GDBusConnection>(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    error.reset(raw_error);
    if (!connection) {
        return failf("cannot connect to the session bus: {}", error->message);
    }
    auto impl = std::make_unique<Impl>();
    impl->connection = std::move(connection);
    impl->handler = std::move(handler);
    auto subscribed = impl->subscribed.get_future();
    impl->thread = g_thread_new("notification-actions", &Impl::run, impl.get());
    subscribed.wait();
    return std::unique_ptr<NotificationClient>(new NotificationClient(std::move(impl)));
}

NotificationClient::~NotificationClient() {
    m_impl->stopping.store(true);
    g_main_context_wakeup(m_impl->context.get());
    g_thread_join(m_impl->thread);
    g_dbus_connection_close_sync(m_impl->connection.get(), nullptr, nullptr);
}

Result<std::uint32_t> NotificationClient::notify(const NotifyRequest& request) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const auto& action : request.actions) {
        g_variant_builder_add(&actions, "s", action.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (request.sound_name) {
        g_variant_builder_add(&hints, "{sv}", "sound-name",
                              g_variant_new_string(request.sound_name->c_str()));
    }
    GVariant* parameters = g_variant_new(
        "(susssasa{sv}i)", request.app_name.c_str(), request.replaces_id,
        request.app_icon.c_str(), request.summary.c_str(), request.body.c_str(), &actions,
        &hints, request.expire_timeout);
    GError* raw_error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        m_impl->connection.get(), service_name, service_path, service_interface, "Notify",
        parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!reply) {
        return failf("the notification service did not show the notification: {}", error->message);
    }
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    return id;
}

Status NotificationClient::close(std::uint32_t id) {
    GError* raw_error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        m_impl->connection.get(), service_name, service_path, service_interface,
        "CloseNotification", g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!reply) {
        return failf("the notification service did not close notification {}: {}", id,
                     error->message);
    }
    return {};
}

}  // namespace pelorin::desktop
