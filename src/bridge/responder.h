// Answers to page calls. A BridgeResponder answers once and always on the main thread:
// an answer given on another thread (a command on the task runtime) travels there
// through the main loop, and so does the release of the web view objects it holds.
#pragma once

#include <atomic>
#include <memory>

#include "app/invocation.h"
#include "protocol/bridge_request.h"

namespace pelorin::bridge {

// Where the answer of one call goes. Main thread only.
class ReplyRoute {
public:
    virtual ~ReplyRoute() = default;
    virtual void deliver(BridgeReply reply) = 0;
};

class BridgeResponder final : public Responder {
public:
    explicit BridgeResponder(std::shared_ptr<ReplyRoute> route);
    ~BridgeResponder() override;
    BridgeResponder(const BridgeResponder&) = delete;
    BridgeResponder& operator=(const BridgeResponder&) = delete;

    void resolve_json(std::string json_text) override;
    void resolve_bytes(std::vector<std::uint8_t> bytes) override;
    void reject(nlohmann::json error) override;

private:
    void answer(BridgeReply reply);

    std::atomic<bool> m_answered{false};
    std::shared_ptr<ReplyRoute> m_route;
};

}  // namespace pelorin::bridge
