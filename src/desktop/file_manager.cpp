#include "desktop/file_manager.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "base/glib_error.h"
#include "base/glib_ptr.h"
#include "desktop/session_bus.h"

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

Result<std::vector<std::string>> file_uris(const std::vector<std::string>& paths) {
    std::vector<std::string> uris;
    uris.reserve(paths.size());
    for (const auto& path : paths) {
        auto uri = with_gerror([&](GError** error) {
            return GCharPtr(g_filename_to_uri(path.c_str(), nullptr, error));
        });
        if (!uri) {
            return fail(std::string(kFileUriError));
        }
        uris.emplace_back(uri->get());
    }
    return uris;
}

Status show_items(GDBusConnection* connection, const std::vector<std::string>& uris) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris) {
        g_variant_builder_add(&list, "s", uri.c_str());
    }
    PELORIN_TRY(with_gerror([&](GError** error) {
        return GVariantPtr(g_dbus_connection_call_sync(
            connection, kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
            g_variant_new("(ass)", &list, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallLimitMs,
            nullptr, error));
    }));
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
    PELORIN_TRY(with_gerror([&](GError** error) {
        return GVariantPtr(g_dbus_connection_call_with_unix_fd_list_sync(
            connection, kPortalName, kPortalPath, kOpenUriInterface, "OpenDirectory",
            g_variant_new("(sha{sv})", "", 0, &options), nullptr, G_DBUS_CALL_FLAGS_NONE,
            kCallLimitMs, fds.get(), nullptr, nullptr, error));
    }));
    return {};
}

Status reveal(const std::vector<std::string>& paths, const Environment& env) {
    const auto uris = PELORIN_TRY(file_uris(paths));
    auto connection =
        PELORIN_TRY(open_session_bus(session_bus_address(env, getuid()), kConnectLimit));
    Status result = show_items(connection.get(), uris);
    if (!result) {
        result = paths.empty() ? fail("no path to show")
                               : open_directory_through_portal(connection.get(), paths.front());
    }
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return result;
}

}  // namespace

Status reveal_in_file_manager(const std::vector<std::string>& paths, const Environment& env) {
    // What the worker throws is handed back to the caller, as if the calls had run on
    // the caller's own thread: an exception must not end the program on the worker.
    Status result;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            result = reveal(paths, env);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return result;
}

Status reveal_in_file_manager(const std::vector<std::string>& paths) {
    return reveal_in_file_manager(paths, Environment::current());
}

}  // namespace pelorin::desktop
