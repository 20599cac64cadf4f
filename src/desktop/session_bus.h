// Connections to the user's session bus. Every peer this program talks to over the
// session bus gets a private connection of its own, never GIO's shared one: each is
// opened and closed with the work it serves, and its time limits and main context are
// its owner's alone. The program starts no bus of its own: when nothing answers at the
// address, the connection fails.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/glib_ptr.h"
#include "base/result.h"
#include "desktop/environment.h"

namespace pelorin::desktop {

// DBUS_SESSION_BUS_ADDRESS when present; else "unix:path=" + XDG_RUNTIME_DIR + "/bus";
// else "unix:path=/run/user/<uid>/bus".
std::string session_bus_address(const Environment& env, unsigned user_id);
// The same for this process's environment and user.
std::string session_bus_address();

// The error text of an opening that ran out of time.
inline constexpr std::string_view kBusTimedOut = "timed out";

// How long opening may take; no_time_limit waits for as long as the bus takes.
using BusTimeLimit = std::optional<std::chrono::milliseconds>;
inline constexpr BusTimeLimit no_time_limit = std::nullopt;

using BusConnection = GObjectPtr<GDBusConnection>;
using BusOpened = std::function<void(Result<BusConnection>)>;

// Opens a private connection to the message bus at `address` (authenticating as a
// client and registering with the bus, so calls can name well-known services) and
// blocks the calling thread until it is open. Errors: an address GIO cannot use or a
// bus that refuses (the D-Bus client's text), kBusTimedOut when `limit` passes first.
// With a limit, the handshake runs in a main context of its own, so nothing else of the
// calling thread runs while it waits.
[[nodiscard]] Result<BusConnection> open_session_bus(const std::string& address,
                                                     BusTimeLimit limit);

// The same without blocking, for callers that live in a main loop: starts opening in
// the calling thread's thread-default main context, and `done` runs there exactly once,
// never inline. Cancelling `cancellable` (may be null) ends the opening with GIO's
// cancellation text; when `limit` passes first, the opening cancels `cancellable` (one of
// its own when it is null) and `done` gets kBusTimedOut.
void open_session_bus_async(const std::string& address, BusTimeLimit limit,
                            GCancellable* cancellable, BusOpened done);

}  // namespace pelorin::desktop
