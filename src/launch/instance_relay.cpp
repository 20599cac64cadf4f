/*
 * Holds forwarded calls until a handler is attached, then hands each one to the latest handler.
 */
#include "launch/instance_relay.h"

namespace pelorin {

void SecondInstanceRelay::relay(const desktop::SecondInstanceCall& call) {
    desktop::SecondInstanceHandler handler;
    {
        std::unique_lock lock(m_mutex);
        m_attached.wait(lock, [this] { return static_cast<bool>(m_handler); });
        handler = m_handler;
    }
    // Runs outside the lock, so a slow handler never holds the mutex that attach needs.
    handler(call);
}

void SecondInstanceRelay::attach(desktop::SecondInstanceHandler handler) {
    {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
    }
    m_attached.notify_all();
}

}  // namespace pelorin
