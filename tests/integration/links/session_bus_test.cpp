// Opening private session-bus connections against a real dbus-daemon, an address where
// nothing listens, and a socket that accepts but never answers the handshake.
#include <errno.h>  // program_invocation_short_name
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "desktop/session_bus.h"
#include "test_support.h"

namespace pelorin::desktop {
namespace {

using namespace std::chrono_literals;
using links_test::PrivateBus;
using links_test::TempFolder;

// A listening socket that nobody serves: the kernel completes the connect, but no
// handshake byte ever comes back.
class SilentSocket {
public:
    // Value-initialising the address and copying at most sizeof sun_path - 1 bytes keeps sun_path
    // NUL-terminated, so a longer path is cut short rather than overrunning the buffer.
    explicit SilentSocket(const std::string& path) {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        PELORIN_CHECK(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
                      "bind the silent socket");
        // The kernel queues up to the backlog of incoming connects without any accept call, so a
        // client's connect succeeds while nobody ever reads or writes on it.
        PELORIN_CHECK(listen(m_fd, 4) == 0, "listen on the silent socket");
        m_address = "unix:path=" + path;
    }
    ~SilentSocket() { close(m_fd); }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;
    const std::string& address() const { return m_address; }

private:
    int m_fd = -1;
    std::string m_address;
};

// A unique name is only assigned once the connection has registered with a message bus, so this
// demands more than a successful result holding a non-null connection that is still open.
bool is_open_on_bus(const Result<BusConnection>& connection) {
    return connection && *connection && !g_dbus_connection_is_closed(connection->get()) &&
           g_dbus_connection_get_unique_name(connection->get()) != nullptr;
}

TEST(SessionBus, OpensAPrivateConnectionWithOrWithoutALimit) {
    PrivateBus bus;
    // The same checks run once without a limit and once with a ten-second limit.
    for (const BusTimeLimit limit : {no_time_limit, BusTimeLimit(10s)}) {
        SCOPED_TRACE(limit ? "with a limit" : "without a limit");
        auto connection = open_session_bus(bus.address(), limit);
        // The streamed message is only evaluated when the assertion fails, which is the only case
        // where error() is read.
        ASSERT_TRUE(is_open_on_bus(connection)) << connection.error().message;
        // Private: never GIO's shared connection for this address.
        auto second = open_session_bus(bus.address(), limit);
        ASSERT_TRUE(is_open_on_bus(second));
        // Two opens to the same address yielding distinct GDBusConnection pointers shows each call
        // builds its own connection.
        EXPECT_NE(connection->get(), second->get());
        // Both connections are closed here, before the PrivateBus goes out of scope at the end of
        // the test.
        g_dbus_connection_close_sync(connection->get(), nullptr, nullptr);
        g_dbus_connection_close_sync(second->get(), nullptr, nullptr);
    }
}

TEST(SessionBus, FailuresSayWhy) {
    TempFolder folder;
    SilentSocket silent(folder / "silent");
    struct Row {
        const char* name;
        std::string address;
        BusTimeLimit limit;
        bool timed_out;
    };
    // Only the silent socket can time out, and its 300 ms limit keeps the test short; the absent
    // path and the unknown transport must fail at once with their own reason.
    const std::array rows{
        Row{"nothing listens", "unix:path=" + (folder / "absent"), 10s, false},
        Row{"nothing listens, no limit", "unix:path=" + (folder / "absent"), no_time_limit, false},
        Row{"not an address", "no-such-transport:", 10s, false},
        Row{"the handshake never ends", silent.address(), 300ms, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto connection = open_session_bus(row.address, row.limit);
        ASSERT_FALSE(connection);
        // A timeout must report exactly kBusTimedOut, while every other failure needs a non-empty
        // message that differs from it, so callers can tell the two apart.
        if (row.timed_out) {
            EXPECT_EQ(connection.error().message, kBusTimedOut);
        } else {
            EXPECT_FALSE(connection.error().message.empty());
            EXPECT_NE(connection.error().message, kBusTimedOut);
        }
    }
}

// Runs the context until `done` is set, at most `limit`.
template <class Done>
bool run_until(GMainContext* context, const Done& done, std::chrono::milliseconds limit) {
    // Iterations never block and a 1 ms sleep separates them, so the loop cannot wait much past
    // the deadline; the final done() reports success even when it became true on the last pass.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(context, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

class SessionBusAsync : public ::testing::Test {
protected:
    // Making m_context the thread default is what lets the callback be checked against
    // g_main_context_is_owner, and TearDown pops it in reverse order.
    void SetUp() override { g_main_context_push_thread_default(m_context.get()); }
    void TearDown() override { g_main_context_pop_thread_default(m_context.get()); }

    // Opens and waits; `done` must have run exactly once, in this context, not inline.
    Result<BusConnection> open(const std::string& address, BusTimeLimit limit,
                               GCancellable* cancellable = nullptr) {
        std::optional<Result<BusConnection>> outcome;
        int calls = 0;
        // The callback captures outcome and calls by reference, so open must keep waiting until
        // the callback has run before these locals go away.
        open_session_bus_async(address, limit, cancellable, [&](Result<BusConnection> opened) {
            EXPECT_TRUE(g_main_context_is_owner(m_context.get()));
            ++calls;
            outcome = std::move(opened);
        });
        // A zero count immediately after the call proves the callback was not invoked
        // synchronously.
        EXPECT_EQ(calls, 0) << "done ran inline";
        EXPECT_TRUE(run_until(
            m_context.get(), [&] { return outcome.has_value(); }, 20s));
        // Nothing more arrives afterwards (a time limit left behind would answer twice).
        run_until(
            m_context.get(), [] { return false; }, 50ms);
        EXPECT_EQ(calls, 1);
        // When nothing arrived within 20 s, the caller gets a failed result, so its own assertions
        // fail too.
        return outcome ? std::move(*outcome) : fail("no answer");
    }

    GMainContextPtr m_context{g_main_context_new()};
};

TEST_F(SessionBusAsync, OpensInTheCallersContext) {
    PrivateBus bus;
    auto connection = open(bus.address(), 10s);
    ASSERT_TRUE(is_open_on_bus(connection)) << connection.error().message;
    g_dbus_connection_close_sync(connection->get(), nullptr, nullptr);
}

TEST_F(SessionBusAsync, TheLimitCancelsTheCallersCancellable) {
    TempFolder folder;
    SilentSocket silent(folder / "silent");
    auto cancellable = adopt(g_cancellable_new());
    // The 200 ms limit expires during the silent handshake and must cancel the cancellable the
    // caller passed in.
    auto connection = open(silent.address(), 200ms, cancellable.get());
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().message, kBusTimedOut);
    EXPECT_TRUE(g_cancellable_is_cancelled(cancellable.get()));
}

TEST_F(SessionBusAsync, ACallbackThatThrowsIsReportedOnce) {
    PrivateBus bus;
    bool called = false;
    // The exact stderr text shows that the exception was caught, reported once with the program
    // name as prefix, and kept out of the main loop.
    testing::internal::CaptureStderr();
    open_session_bus_async(bus.address(), 10s, nullptr, [&](Result<BusConnection> opened) {
        called = true;
        // The connection is closed before throwing, so nothing is left open on the bus.
        if (opened) {
            g_dbus_connection_close_sync(opened->get(), nullptr, nullptr);
        }
        throw std::runtime_error("the caller's callback broke");
    });
    EXPECT_TRUE(run_until(
        m_context.get(), [&] { return called; }, 20s));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(program_invocation_short_name) +
                  ": handing over a session-bus connection failed: the caller's callback broke\n");
}

TEST_F(SessionBusAsync, CancellingEndsItWithoutATimeOut) {
    TempFolder folder;
    SilentSocket silent(folder / "silent");
    auto cancellable = adopt(g_cancellable_new());
    // With no time limit, only this 50 ms timer, dispatched in the same context, can end the open,
    // so the error must come from cancellation and not read as a timeout.
    GSource* cancel = g_timeout_source_new(50);
    g_source_set_callback(
        cancel,
        [](gpointer data) -> gboolean {
            g_cancellable_cancel(static_cast<GCancellable*>(data));
            return G_SOURCE_REMOVE;
        },
        cancellable.get(), nullptr);
    g_source_attach(cancel, m_context.get());
    // Once attached, the context holds its own reference to the source, so the local reference can
    // be dropped.
    g_source_unref(cancel);
    auto connection = open(silent.address(), no_time_limit, cancellable.get());
    ASSERT_FALSE(connection);
    EXPECT_NE(connection.error().message, kBusTimedOut);
}

}  // namespace
}  // namespace pelorin::desktop
