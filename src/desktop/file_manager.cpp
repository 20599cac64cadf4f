#include "desktop/file_manager.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "base/glib_ptr.h"
#include "desktop/single_instance.h"

namespace pelorin::desktop {

namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kOpenUriInterface = "org.freedesktop.portal.OpenURI";

// A file manager or portal that owns its name but never answers must not hold the
// caller: each step gives up after these.
constexpr std::chrono::milliseconds kConnectLimit{3000};
constexpr int kCallLimitMs = 5000;

// Opens a connection to the bus at `address`, giving up after `limit`. Runs the connect
// in a main context of this thread's own, so the handshake can be cancelled.
GObjectPtr<GDBusConnection> connect_within(const std::string& address,
                                           std::chrono::milliseconds limit, GErrorPtr& error) {
    GMainContextPtr context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    auto cancellable = adopt(g_cancellable_new());
    struct Outcome {
        bool done = false;
        GDBusConnection* connection = nullptr;
        GError* error = nullptr;
    } outcome;
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable.get(),
        +[](GObject*, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            out->connection = g_dbus_connection_new_for_address_finish(result, &out->error);
            out->done = true;
        },
        &outcome);
    GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(
        timer,
        +[](gpointer data) -> gboolean {
            g_cancellable_cancel(static_cast<GCancellable*>(data));
            return G_SOURCE_REMOVE;
        },
        cancellable.get(), nullptr);
    g_source_attach(timer, context.get());
    while (!outcome.done) {
        g_main_context_iteration(context.get(), TRUE);
    }
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_pop_thread_default(context.get());
    error.reset(outcome.error);
    return adopt(outcome.connection);
}

Result<std::vector<std::string>> file_uris(const std::vector<std::string>& paths) {
    std::vector<std::string> uris;
    uris.reserve(paths.size());
    for (const auto& path : paths) {
        GError* raw_error = nullptr;
        GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw_error));
        GErrorPtr error(raw_error);
        if (!uri) {
            return fail(std::string(kFileUriError));
        }
        uris.emplace_back(uri.get());
    }
    return uris;
}

Status show_items(GDBusConnection* connection, const std::vector<std::string>& uris) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris) {
        g_variant_builder_add(&list, "s", uri.c_str());
    }
    GError* raw_error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        connection, kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
        g_variant_new("(ass)", &list, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallLimitMs,
        nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!reply) {
        return fail(error->message);
    }
    return {};
}

// The portal's OpenDirectory takes the file as a descriptor and opens the folder that
// holds it.
Status open_directory_through_portal(GDBusConnection* connection, const std::string& path) {
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return failf("{}: {}", path, g_strerror(errno));
    }
    auto fds = adopt(g_unix_fd_list_new_from_array(&fd, 1));  // takes the descriptor
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GError* raw_error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
        connection, kPortalName, kPortalPath, kOpenUriInterface, "OpenDirectory",
        g_variant_new("(sha{sv})", "", 0, &options), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kCallLimitMs, fds.get(), nullptr, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!reply) {
        return fail(error->message);
    }
    return {};
}

Status reveal(const std::vector<std::string>& paths, const Environment& env) {
    auto uris = file_uris(paths);
    if (!uris) {
        return std::unexpected(uris.error());
    }
    const std::string address = session_bus_address(env, getuid());
    GErrorPtr error;
    auto connection = connect_within(address, kConnectLimit, error);
    if (!connection) {
        return fail(error->message);
    }
    Status result = show_items(connection.get(), *uris);
    if (!result) {
        result = paths.empty() ? fail("no path to show")
                               : open_directory_through_portal(connection.get(), paths.front());
    }
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return result;
}

}  // namespace

Status reveal_in_file_manager(const std::vector<std::string>& paths, const Environment& env) {
    Status result;
    std::thread worker([&] { result = reveal(paths, env); });
    worker.join();
    return result;
}

Status reveal_in_file_manager(const std::vector<std::string>& paths) {
    return reveal_in_file_manager(paths, Environment::current());
}

}  // namespace pelorin::desktop
