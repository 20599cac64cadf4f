// The single-instance name is claimed before the application exists, yet a forwarded
// launch must reach the application's handler. Calls that arrive in between wait here
// for it: the forwarding process simply waits longer for its reply, and no link is lost.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "desktop/single_instance.h"

namespace pelorin {

class SecondInstanceRelay {
public:
    // Runs on the service's thread for every call: waits until a handler is attached,
    // then runs it.
    void relay(const desktop::SecondInstanceCall& call);
    // Every call from now on, and every call waiting, goes to `handler`.
    void attach(desktop::SecondInstanceHandler handler);

private:
    std::mutex m_mutex;
    std::condition_variable m_attached;
    desktop::SecondInstanceHandler m_handler;
};

// The name owned and served, with the relay its calls go through. Both are empty when
// the program runs without the service.
struct ClaimedInstance {
    std::unique_ptr<desktop::SingleInstanceService> service;
    std::shared_ptr<SecondInstanceRelay> relay;
};

}  // namespace pelorin
