// Channels from the shell to a page callback: the response channel of one call's large
// or binary answer, and page channels that a page hands to a command so that it can
// send any number of messages. Sending is safe from any thread; the scripts run on the
// main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/application.h"
#include "app/invocation.h"
#include "bridge/bridge_state.h"
#include "protocol/channel_queue.h"

namespace pelorin::bridge {

// One message to the callback `channel` of the window's page: inline in a script when
// small (JSON text up to 8,191 bytes, bytes up to 1,023), otherwise parked in the
// channel data queue under a new data id and fetched by the page. `index` is set for
// page channels.
void send_channel_message(BridgeState& state, std::weak_ptr<Window> window,
                          std::string_view webview_label, std::uint32_t channel,
                          std::optional<std::uint32_t> index, ChannelBody body);

// A page channel. When the last holder lets go, the page is told the channel ended,
// with the number of messages sent as the end marker's index. A channel belongs to the
// page load that made it: once the web view has loaded another page, its messages and
// its end marker go nowhere (the new page has no receiver for them, and a large body
// would wait in the queue for a fetch that never comes).
class PageChannel {
public:
    PageChannel(std::shared_ptr<BridgeState> state, std::weak_ptr<Window> window,
                std::string webview_label, std::uint32_t id);
    ~PageChannel();
    PageChannel(const PageChannel&) = delete;
    PageChannel& operator=(const PageChannel&) = delete;

    std::uint32_t id() const { return m_id; }
    // Any thread; concurrent senders get distinct indexes.
    void send(ChannelBody body);
    void send_json(const nlohmann::json& value);
    // Whether the page that made the channel is still the web view's page.
    bool page_alive() const;

private:
    std::shared_ptr<BridgeState> m_state;
    std::weak_ptr<Window> m_window;
    std::string m_webview_label;
    std::uint32_t m_id;
    std::uint64_t m_page_load;
    std::atomic<std::uint32_t> m_next_index{0};
};

// The page channel of a reference ("__CHANNEL__:<id>") that the calling page sent.
// Errors: "invalid channel string", "invalid channel ID".
[[nodiscard]] Result<std::shared_ptr<PageChannel>> open_page_channel(Application& app,
                                                                     const CallerInfo& caller,
                                                                     std::string_view reference);

}  // namespace pelorin::bridge
