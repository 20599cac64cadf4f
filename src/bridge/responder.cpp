#include "bridge/responder.h"

#include "app/main_thread.h"

namespace pelorin::bridge {

// The route may be null, in which case every answer is dropped.
BridgeResponder::BridgeResponder(std::shared_ptr<ReplyRoute> route) : m_route(std::move(route)) {}

BridgeResponder::~BridgeResponder() {
    if (m_route && !is_main_thread()) {
        // The route holds web view objects, which may be released on the main thread only.
        post_to_main([route = std::move(m_route)] {});
    }
}

void BridgeResponder::resolve_json(std::string json_text) {
    answer(ReplyJson{std::move(json_text)});
}

void BridgeResponder::resolve_bytes(std::vector<std::uint8_t> bytes) {
    answer(ReplyBytes{std::move(bytes)});
}

void BridgeResponder::reject(nlohmann::json error) { answer(ReplyError{std::move(error)}); }

void BridgeResponder::answer(BridgeReply reply) {
    // exchange makes only the first answer count, even when answers race on different threads.
    if (m_answered.exchange(true) || !m_route) {
        return;
    }
    if (is_main_thread()) {
        m_route->deliver(std::move(reply));
        return;
    }
    // Moving m_route into the task leaves it empty, so the destructor posts nothing more.
    post_to_main([route = std::move(m_route), reply = std::move(reply)]() mutable {
        route->deliver(std::move(reply));
    });
}

}  // namespace pelorin::bridge
