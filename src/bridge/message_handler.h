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

// Handles one message text as the handler does. Its key is looked at first, by a scan
// that builds nothing: a message whose key is wrong is dropped unread. A call whose key
// is right and that cannot be read (too long, beyond the JSON limits, not a message)
// fails through its error callback with the reason, as on the custom scheme; without
// its ids the reason goes to the page's console. A long text is read on a worker. The
// calls reach the common handling in the order they arrived. (Long messages as the
// engine hands them over are met before their text exists: see the .cpp.)
void handle_handler_message(Application& app, const std::shared_ptr<Window>& window,
                            std::string text);

}  // namespace pelorin::bridge
