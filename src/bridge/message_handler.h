// The script message handler "ipc": the path of page calls once the custom scheme has
// failed in a page, and the route of their answers, evaluated as scripts in the page.
// Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/application.h"
#include "bridge/bridge_state.h"
#include "bridge/responder.h"

namespace pelorin::bridge {

// Registers the handler with the window's web view.
void install_message_handler(Application& app, Window& window);

// Answers one call by evaluating the callback script (or, for large and binary answers
// that may, sending them over the response channel of the success id).
class ScriptRoute final : public ReplyRoute {
public:
    ScriptRoute(std::shared_ptr<BridgeState> state, std::weak_ptr<Window> window,
                std::string webview_label, std::uint32_t callback, std::uint32_t error,
                bool may_use_channel);
    void deliver(BridgeReply reply) override;

private:
    std::shared_ptr<BridgeState> m_state;
    std::weak_ptr<Window> m_window;
    std::string m_webview_label;
    std::uint32_t m_callback;
    std::uint32_t m_error;
    bool m_may_use_channel;
};

// Handles one message text as the handler does: a text longer than call_size_limit is
// refused at once with a console error in the page; a message whose invoke key is wrong
// is dropped before its payload is read; a long text is read on a worker. The calls
// reach the common handling in the order they arrived.
void handle_handler_message(Application& app, const std::shared_ptr<Window>& window,
                            std::string text);

}  // namespace pelorin::bridge
