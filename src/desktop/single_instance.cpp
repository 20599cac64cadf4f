#include "desktop/single_instance.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/check.h"
#include "base/glib_error.h"
#include "base/glib_ptr.h"
#include "base/report.h"

namespace pelorin::desktop {

namespace {

// Exactly the one interface with its one method; GDBus adds the standard peer,
// introspection and properties interfaces on its own.
constexpr const char* kIntrospection =
    "<node>"
    "  <interface name='org.SingleInstance.DBus'>"
    "    <method name='ExecuteCallback'>"
    "      <arg name='argv' type='as' direction='in'/>"
    "      <arg name='cwd' type='s' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// org.freedesktop.DBus.RequestName: DBUS_NAME_FLAG_DO_NOT_QUEUE, and neither
// ALLOW_REPLACEMENT (1) nor REPLACE_EXISTING (2).
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kNameExists = 3;
constexpr guint32 kAlreadyOwner = 4;

std::string current_directory_text() {
    std::error_code error;
    const auto path = std::filesystem::current_path(error);
    if (error) {
        return {};
    }
    return to_utf8_lossy(path.native());
}

// Launches wait for the bus as long as it takes, as they always have: a launch that gave
// up on a slow bus would start a second instance beside the running one.
Result<GObjectPtr<GDBusConnection>> connect_to_bus(const std::string& address) {
    return open_session_bus(address, no_time_limit);
}

}  // namespace

struct SingleInstanceService::State {
    std::string bus_name;
    std::string object_path;
    SecondInstanceHandler handler;
    GOwner<GDBusNodeInfo, g_dbus_node_info_unref> node_info;
    GMainContextPtr context;
    GMainLoopPtr loop;
    GObjectPtr<GDBusConnection> connection;
    guint registration_id = 0;
    std::thread thread;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { shut_down(); }

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method_name, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer user_data) noexcept;

    // Stops serving: the thread first, so that no handler runs any more, then the
    // object and the connection, which gives the name up.
    void shut_down() {
        if (thread.joinable()) {
            // Quitting from inside the loop: a g_main_loop_quit that came before the
            // thread reached g_main_loop_run would be lost.
            GSource* quit = g_idle_source_new();
            g_source_set_callback(
                quit,
                [](gpointer data) noexcept -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(data));
                    return G_SOURCE_REMOVE;
                },
                loop.get(), nullptr);
            g_source_attach(quit, context.get());
            g_source_unref(quit);
            thread.join();
        }
        if (registration_id != 0) {
            g_dbus_connection_unregister_object(connection.get(), registration_id);
            registration_id = 0;
        }
        if (connection) {
            g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
            connection.reset();
        }
    }
};

void SingleInstanceService::State::on_method_call(GDBusConnection*, const gchar*, const gchar*,
                                                  const gchar*, const gchar* method_name,
                                                  GVariant* parameters,
                                                  GDBusMethodInvocation* invocation,
                                                  gpointer user_data) noexcept {
    auto* state = static_cast<State*>(user_data);
    if (g_strcmp0(method_name, kExecuteCallback.data()) != 0) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
        return;
    }
    // The caller gets its reply in every case; a failure of the handler is ours.
    run_guarded("handling a forwarded launch", [&] {
        // GDBus has checked the arguments against the introspection data: (as s).
        SecondInstanceCall call;
        GVariantIter* argv_iter = nullptr;
        const gchar* cwd = nullptr;
        g_variant_get(parameters, "(as&s)", &argv_iter, &cwd);
        GOwner<GVariantIter, g_variant_iter_free> argv_owner(argv_iter);
        const gchar* argument = nullptr;
        while (g_variant_iter_next(argv_iter, "&s", &argument)) {
            call.argv.emplace_back(argument);
        }
        call.cwd = cwd;
        if (state->handler) {
            state->handler(call);
        }
    });
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

SingleInstanceService::SingleInstanceService(std::unique_ptr<State> state)
    : m_state(std::move(state)) {}

SingleInstanceService::~SingleInstanceService() { m_state->shut_down(); }

const std::string& SingleInstanceService::bus_name() const { return m_state->bus_name; }

std::string single_instance_bus_name(std::string_view identifier) {
    return std::string(identifier) + ".SingleInstance";
}

std::string single_instance_object_path(std::string_view bus_name) {
    std::string path(bus_name);
    std::replace(path.begin(), path.end(), '.', '/');
    std::replace(path.begin(), path.end(), '-', '_');
    if (path.empty() || path.front() != '/') {
        path.insert(path.begin(), '/');
    }
    return path;
}

namespace {

Result<SingleInstanceClaim> forward(const std::string& address, const std::string& bus_name,
                                    const std::string& object_path,
                                    const std::vector<std::string>& argv) {
    auto connection = PELORIN_TRY(connect_to_bus(address));
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& argument : argv) {
        g_variant_builder_add(&arguments, "s", to_utf8_lossy(argument).c_str());
    }
    const std::string cwd = current_directory_text();
    // G_MAXINT is GDBus's "no time-out"; -1 would mean its default of 25 seconds.
    auto reply = with_gerror([&](GError** error) {
        return GVariantPtr(
            g_dbus_connection_call_sync(connection.get(), bus_name.c_str(), object_path.c_str(),
                                        kSingleInstanceInterface.data(), kExecuteCallback.data(),
                                        g_variant_new("(ass)", &arguments, cwd.c_str()), nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, error));
    });
    if (!reply) {
        return failf("{}{}", kForwardFailed, reply.error().message);
    }
    return SingleInstanceClaim(ForwardedToRunningInstance{});
}

// Exports the object and starts the thread that serves it; the name is not requested
// yet, so nothing can call before the thread runs.
std::unique_ptr<SingleInstanceService::State> start_serving(GObjectPtr<GDBusConnection> connection,
                                                            std::string bus_name,
                                                            std::string object_path,
                                                            SecondInstanceHandler handler) {
    auto state = std::make_unique<SingleInstanceService::State>();
    state->bus_name = std::move(bus_name);
    state->object_path = std::move(object_path);
    state->handler = std::move(handler);
    state->connection = std::move(connection);
    state->node_info.reset(g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
    PELORIN_CHECK(state->node_info != nullptr, "single instance: introspection data");
    state->context.reset(g_main_context_new());
    state->loop.reset(g_main_loop_new(state->context.get(), FALSE));

    static const GDBusInterfaceVTable vtable = {
        &SingleInstanceService::State::on_method_call, nullptr, nullptr, {}};
    // GDBus dispatches method calls to the main context that is the thread default when
    // the object is registered: make that the service thread's context.
    g_main_context_push_thread_default(state->context.get());
    state->registration_id = g_dbus_connection_register_object(
        state->connection.get(), state->object_path.c_str(), state->node_info->interfaces[0],
        &vtable, state.get(), nullptr, nullptr);
    g_main_context_pop_thread_default(state->context.get());
    if (state->registration_id == 0) {
        state->shut_down();
        return nullptr;
    }
    state->thread = std::thread([context = state->context.get(), loop = state->loop.get()] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
    return state;
}

}  // namespace

Result<SingleInstanceClaim> claim_single_instance(SingleInstanceRequest request,
                                                  const Environment& env) {
    const std::string bus_name = single_instance_bus_name(request.identifier);
    const std::string object_path = single_instance_object_path(bus_name);

    const std::string address = session_bus_address(env, getuid());
    if (!g_dbus_is_address(address.c_str())) {
        return SingleInstanceClaim(NoSingleInstanceService{});
    }
    // g_dbus_is_name also enforces the limit of 255 characters.
    if (!g_dbus_is_name(bus_name.c_str()) || g_dbus_is_unique_name(bus_name.c_str()) ||
        !g_variant_is_object_path(object_path.c_str())) {
        return failf("`{}` is not a valid D-Bus well-known name", bus_name);
    }

    auto connection = connect_to_bus(address);
    if (!connection) {
        return SingleInstanceClaim(NoSingleInstanceService{});
    }
    auto state =
        start_serving(std::move(*connection), bus_name, object_path, std::move(request.handler));
    if (!state) {
        return SingleInstanceClaim(NoSingleInstanceService{});
    }

    auto reply = with_gerror([&](GError** error) {
        return GVariantPtr(g_dbus_connection_call_sync(
            state->connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", bus_name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error));
    });
    if (!reply) {
        state->shut_down();
        return SingleInstanceClaim(NoSingleInstanceService{});
    }
    guint32 outcome = 0;
    g_variant_get(reply->get(), "(u)", &outcome);
    if (outcome == kPrimaryOwner || outcome == kAlreadyOwner) {
        return SingleInstanceClaim(
            ServingInstance{std::make_unique<SingleInstanceService>(std::move(state))});
    }
    if (outcome != kNameExists) {
        state->shut_down();
        return SingleInstanceClaim(NoSingleInstanceService{});
    }
    // The object is taken away at once; the connection and its thread stay until the
    // process ends.
    g_dbus_connection_unregister_object(state->connection.get(), state->registration_id);
    state->registration_id = 0;
    auto forwarded = forward(address, bus_name, object_path, request.argv);
    if (forwarded) {
        std::get<ForwardedToRunningInstance>(*forwarded).idle_claim =
            std::make_unique<SingleInstanceService>(std::move(state));
    }
    return forwarded;
}

}  // namespace pelorin::desktop
