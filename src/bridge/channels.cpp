/*
 * Carries messages from the shell to a page's callbacks. send_channel_message embeds a small body
 * in a script, or parks a large one in the channel data queue and sends a script telling the page
 * to fetch it. PageChannel remembers the web view's page load when it is built. It compares that
 * with BridgeState's current page load before each send and when it is destroyed, so a page that
 * has been replaced gets neither messages nor the end marker. open_page_channel parses the
 * reference a page sent and binds a PageChannel to the caller's window and web view.
 */
#include "bridge/channels.h"

#include "protocol/json_text.h"
#include "protocol/reply_scripts.h"

namespace pelorin::bridge {

void send_channel_message(BridgeState& state, std::weak_ptr<Window> window,
                          std::string_view webview_label, std::uint32_t channel,
                          std::optional<std::uint32_t> index, ChannelBody body) {
    std::string script;
    if (travels_inline(body)) {
        if (auto* json = std::get_if<ChannelJson>(&body)) {
            script = channel_json_script(channel, index, json->text);
        } else {
            script =
                channel_bytes_script(channel, index, std::get<std::vector<std::uint8_t>>(body));
        }
    } else {
        // The script carries only the new data id; the page then asks for the body through the
        // channel "fetch" command.
        std::uint32_t data_id = state.channel_queue.push(webview_label, std::move(body));
        script = channel_fetch_script(channel, index, data_id);
    }
    evaluate_in_window(std::move(window), std::move(script));
}

PageChannel::PageChannel(std::shared_ptr<BridgeState> state, std::weak_ptr<Window> window,
                         std::string webview_label, std::uint32_t id)
    : m_state(std::move(state)),
      m_window(std::move(window)),
      m_webview_label(std::move(webview_label)),
      m_id(id),
      m_page_load(m_state->page_load(m_webview_label)) {}

PageChannel::~PageChannel() {
    if (page_alive()) {
        // The end marker's index is the number of indexes handed out: after sends 0, 1 and 2 it
        // carries 3.
        evaluate_in_window(std::move(m_window), channel_end_script(m_id, m_next_index.load()));
    }
}

bool PageChannel::page_alive() const { return m_state->page_load(m_webview_label) == m_page_load; }

void PageChannel::send(ChannelBody body) {
    // The index is taken before the page check, so a send dropped for a replaced page still uses
    // up an index.
    std::uint32_t index = m_next_index.fetch_add(1);
    if (!page_alive()) {
        return;
    }
    send_channel_message(*m_state, m_window, m_webview_label, m_id, index, std::move(body));
}

void PageChannel::send_json(const nlohmann::json& value) { send(ChannelJson{to_json_text(value)}); }

Result<std::shared_ptr<PageChannel>> open_page_channel(Application& app, const CallerInfo& caller,
                                                       std::string_view reference) {
    auto id = parse_channel_reference(reference);
    if (!id) {
        return std::unexpected(id.error());
    }
    // When no window has that label the weak pointer is empty, and evaluate_in_window does
    // nothing.
    std::weak_ptr<Window> window = app.find_window(caller.window_label);
    return std::make_shared<PageChannel>(bridge_state(app), std::move(window), caller.webview_label,
                                         *id);
}

}  // namespace pelorin::bridge
