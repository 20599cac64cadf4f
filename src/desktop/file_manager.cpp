/*
 * Shows files in the file manager over D-Bus. The paths are turned into file URIs, then a private
 * session-bus connection is opened asynchronously and FileManager1.ShowItems is called on it. If
 * that call fails, the portal's OpenDirectory is tried with an O_PATH descriptor of the first
 * path. A heap Revealing record carries the state from step to step. Each asynchronous call
 * receives it as a raw pointer through release(), and its callback takes it back into a
 * unique_ptr. Every path ends in finish(), which closes the connection and runs `done`. The
 * blocking overload drives a main context of its own until `done` has stored an outcome.
 */
#include "desktop/file_manager.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

#include "base/glib_error.h"
#include "base/glib_ptr.h"
#include "desktop/session_bus.h"

namespace pelorin::desktop {

namespace {

// The file manager's interface has the same name as its bus name, which is why show_items passes
// kFileManagerName twice.
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kOpenUriInterface = "org.freedesktop.portal.OpenURI";

// A file manager or portal that owns its name but never answers must not hold the
// caller: each step gives up after these.
constexpr std::chrono::milliseconds kConnectLimit{3000};
// Used as the timeout argument, in milliseconds, of each D-Bus call.
constexpr int kCallLimitMs = 5000;

// A single path that cannot be converted fails the whole list. The GError text is dropped in
// favour of the fixed kFileUriError, and g_filename_to_uri rejects relative paths.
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

// One reveal: the connection it opened, and what it reports at the end.
struct Revealing {
    // Kept for the portal fallback, which uses only the first path.
    std::vector<std::string> paths;
    std::vector<std::string> uris;
    BusConnection connection;
    RevealDone done;
};

// Closes the reveal's connection and reports.
void finish(std::unique_ptr<Revealing> revealing, Status outcome) {
    // The connection is empty when opening the bus failed. The close is started with no callback
    // and is not waited for.
    if (revealing->connection) {
        g_dbus_connection_close(revealing->connection.get(), nullptr, nullptr, nullptr);
    }
    if (revealing->done) {
        revealing->done(std::move(outcome));
    }
}

// `with_fds` selects the finish function that matches the call that was made. The reply's content
// is discarded: only success or failure counts.
Status call_outcome(GObject* source, GAsyncResult* result, bool with_fds) {
    auto reply = with_gerror([&](GError** error) {
        auto* connection = G_DBUS_CONNECTION(source);
        return GVariantPtr(with_fds ? g_dbus_connection_call_with_unix_fd_list_finish(
                                          connection, nullptr, result, error)
                                    : g_dbus_connection_call_finish(connection, result, error));
    });
    if (!reply) {
        return std::unexpected(std::move(reply.error()));
    }
    return {};
}

void on_portal_answer(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    // Takes back the ownership that open_directory_through_portal released.
    std::unique_ptr<Revealing> revealing(static_cast<Revealing*>(data));
    auto outcome = call_outcome(source, result, true);
    finish(std::move(revealing), std::move(outcome));
}

// The portal's OpenDirectory takes the file as a descriptor and opens the folder that
// holds it.
void open_directory_through_portal(std::unique_ptr<Revealing> revealing) {
    const std::string& path = revealing->paths.front();
    // O_PATH gives a descriptor that names the file without opening its contents. O_CLOEXEC keeps
    // it out of programs this process later executes.
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        auto failure = failf("{}: {}", path, g_strerror(errno));
        finish(std::move(revealing), std::move(failure));
        return;
    }
    auto fds = adopt(g_unix_fd_list_new_from_array(&fd, 1));  // takes the descriptor
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GDBusConnection* connection = revealing->connection.get();
    // "(sha{sv})" carries an empty parent-window string, handle index 0 into `fds`, and an empty
    // options dictionary. The record is released to on_portal_answer.
    g_dbus_connection_call_with_unix_fd_list(
        connection, kPortalName, kPortalPath, kOpenUriInterface, "OpenDirectory",
        g_variant_new("(sha{sv})", "", 0, &options), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallLimitMs,
        fds.get(), nullptr, &on_portal_answer, revealing.release());
}

void on_show_items_answer(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<Revealing> revealing(static_cast<Revealing*>(data));
    // When ShowItems fails, its error is dropped: the portal's outcome decides the result.
    if (call_outcome(source, result, false)) {
        finish(std::move(revealing), {});
    } else if (revealing->paths.empty()) {
        finish(std::move(revealing), fail("no path to show"));
    } else {
        open_directory_through_portal(std::move(revealing));
    }
}

void show_items(std::unique_ptr<Revealing> revealing) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& uri : revealing->uris) {
        g_variant_builder_add(&list, "s", uri.c_str());
    }
    GDBusConnection* connection = revealing->connection.get();
    // The second argument of ShowItems is the empty startup id. The record is released to
    // on_show_items_answer.
    g_dbus_connection_call(connection, kFileManagerName, kFileManagerPath, kFileManagerName,
                           "ShowItems", g_variant_new("(ass)", &list, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, &on_show_items_answer,
                           revealing.release());
}

}  // namespace

void reveal_in_file_manager_async(const std::vector<std::string>& paths, const Environment& env,
                                  RevealDone done) {
    auto revealing = std::make_unique<Revealing>();
    revealing->paths = paths;
    revealing->done = std::move(done);
    auto uris = file_uris(paths);
    if (!uris) {
        finish(std::move(revealing), std::unexpected(std::move(uris.error())));
        return;
    }
    revealing->uris = std::move(*uris);
    // Held by the callback until the bus has answered or the time limit has passed.
    auto shared = std::make_shared<std::unique_ptr<Revealing>>(std::move(revealing));
    open_session_bus_async(session_bus_address(env, getuid()), kConnectLimit, nullptr,
                           [shared](Result<BusConnection> opened) {
                               // Moves the record out, so it leaves the shared holder when the
                               // callback runs.
                               auto own = std::move(*shared);
                               if (!opened) {
                                   finish(std::move(own), std::unexpected(opened.error()));
                                   return;
                               }
                               own->connection = std::move(*opened);
                               show_items(std::move(own));
                           });
}

Status reveal_in_file_manager(const std::vector<std::string>& paths, const Environment& env) {
    // The same calls in a main context of this thread's own, waited for here.
    GMainContextPtr context(g_main_context_new());
    // While this context is the thread default, the bus and call sources started below attach to
    // it. That is why it is popped again only after the outcome has arrived.
    g_main_context_push_thread_default(context.get());
    std::optional<Status> outcome;
    reveal_in_file_manager_async(paths, env, [&outcome](Status s) { outcome = std::move(s); });
    while (!outcome) {
        // Blocks until some source is ready. The loop ends when `done` stores the outcome, which
        // the time limits bound.
        g_main_context_iteration(context.get(), TRUE);
    }
    g_main_context_pop_thread_default(context.get());
    return std::move(*outcome);
}

Status reveal_in_file_manager(const std::vector<std::string>& paths) {
    // The snapshot is taken at the moment of the call.
    return reveal_in_file_manager(paths, Environment::current());
}

}  // namespace pelorin::desktop
