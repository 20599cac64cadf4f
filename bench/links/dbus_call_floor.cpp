// The floor of a forwarding launch: a process that starts, initialises GLib/GIO (and
// GTK when built with PELORIN_FLOOR_WITH_GTK), connects to the session bus and makes
// one method call (Peer.Ping) to a running peer.
//   links_dbus_call_floor BUS_NAME OBJECT_PATH        status 0 after the reply
//   links_gtk_dbus_call_floor BUS_NAME OBJECT_PATH
#include <gio/gio.h>
#ifdef PELORIN_FLOOR_WITH_GTK
#include <gtk/gtk.h>
#endif

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
#ifdef PELORIN_FLOOR_WITH_GTK
    if (!gtk_init_check(nullptr, nullptr)) {
        g_printerr("cannot initialise GTK (no display?)\n");
        return 1;
    }
#endif
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) {
        g_printerr("%s\n", error->message);
        g_error_free(error);
        return 1;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        connection, argv[1], argv[2], "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    const int status = reply != nullptr ? 0 : 1;
    if (reply != nullptr) {
        g_variant_unref(reply);
    } else {
        g_printerr("%s\n", error->message);
        g_error_free(error);
    }
    g_object_unref(connection);
    return status;
}
