// One running instance per session. The first launch owns the well-known name
// "<identifier>.SingleInstance" on the session bus and serves "ExecuteCallback"(as argv,
// s cwd) on it; a later launch finds the name taken, hands its command line and working
// directory to the running instance through that method and then ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "desktop/environment.h"
#include "desktop/session_bus.h"  // session_bus_address, the bus this claims on

namespace pelorin::desktop {

// The arguments of one forwarded launch, both already UTF-8 (invalid sequences of the
// forwarding process replaced by U+FFFD).
struct SecondInstanceCall {
    std::vector<std::string> argv;  // program path first
    std::string cwd;                // empty when the forwarding process could not tell

    bool operator==(const SecondInstanceCall&) const = default;
};

// Runs on the service's own thread, once per call, before the caller gets its reply.
using SecondInstanceHandler = std::function<void(const SecondInstanceCall& call)>;

inline constexpr std::string_view kSingleInstanceInterface = "org.SingleInstance.DBus";
inline constexpr std::string_view kExecuteCallback = "ExecuteCallback";
inline constexpr std::string_view kForwardFailed =
    "failed to forward arguments to the running instance: ";

// "<identifier>.SingleInstance".
std::string single_instance_bus_name(std::string_view identifier);
// "/" + the bus name with "." turned into "/" and "-" into "_".
std::string single_instance_object_path(std::string_view bus_name);

// The name owned and served. The service thread runs until this object is destroyed;
// destroying it stops serving and gives the name up. Create and destroy it on one
// thread; the handler runs on the service thread.
class SingleInstanceService {
public:
    ~SingleInstanceService();
    SingleInstanceService(const SingleInstanceService&) = delete;
    SingleInstanceService& operator=(const SingleInstanceService&) = delete;

    const std::string& bus_name() const;

    struct State;
    explicit SingleInstanceService(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> m_state;
};

// What claiming found.
struct ServingInstance {
    std::unique_ptr<SingleInstanceService> service;  // keep for the whole run
};
struct NoSingleInstanceService {};  // no usable bus, or the claim failed: run alone
// The running instance has the call: exit with 0. The claim's connection comes along,
// serving nothing: a process that forwarded ends at once and its end closes the
// connection, which closing it before the forward would only make wait.
struct ForwardedToRunningInstance {
    std::unique_ptr<SingleInstanceService> idle_claim;
};

using SingleInstanceClaim =
    std::variant<ServingInstance, NoSingleInstanceService, ForwardedToRunningInstance>;

struct SingleInstanceRequest {
    std::string identifier;
    // This process's argument vector as the system gave it (bytes), program path first.
    std::vector<std::string> argv;
    SecondInstanceHandler handler;
};

// Claims the name or forwards to its owner. Errors: an invalid bus name; a failed
// fresh connection for forwarding (the D-Bus client's text); a failed forward
// (kForwardFailed and the reason). Waits for the running instance's reply without a
// time-out of its own. Never exits the process: on ForwardedToRunningInstance the
// caller cleans up and exits with 0.
[[nodiscard]] Result<SingleInstanceClaim> claim_single_instance(SingleInstanceRequest request,
                                                                const Environment& env);

}  // namespace pelorin::desktop
