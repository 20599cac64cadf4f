// Channel references and the channel data queue: bodies too large for an inline
// script wait here until the page fetches them. No GTK; thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace pelorin::bridge {

inline constexpr std::string_view channel_reference_prefix = "__CHANNEL__:";

// "__CHANNEL__:" followed by the id in decimal (one leading "+" allowed). Errors:
// "invalid channel string" without the prefix, "invalid channel ID" for the number.
[[nodiscard]] Result<std::uint32_t> parse_channel_reference(std::string_view text);
std::string format_channel_reference(std::uint32_t id);

struct ChannelJson {
    std::string text;
};
using ChannelBody = std::variant<ChannelJson, std::vector<std::uint8_t>>;

// The largest JSON text, and one less than the smallest byte body, that travel inline.
inline constexpr std::size_t inline_json_limit = 8'191;
inline constexpr std::size_t inline_bytes_limit = 1'023;

// Whether the body goes into the page in the script itself rather than through the
// queue and a fetch.
bool travels_inline(const ChannelBody& body);

// Per web view, data id -> body. Ids come from a counter per web view that never goes
// back: take its value, skip ids still queued, leave it one past the id taken.
class ChannelDataQueue {
public:
    std::uint32_t push(std::string_view webview_label, ChannelBody body);
    // Removes and returns the body; nothing when it is not queued.
    std::optional<ChannelBody> take(std::string_view webview_label, std::uint32_t data_id);
    // Drops every body of the web view that was never fetched (its page is gone); the
    // counter runs on, so no id is handed out twice.
    void drop_unfetched(std::string_view webview_label);
    // Bodies waiting in the web view's queue.
    std::size_t queued(std::string_view webview_label) const;

private:
    struct Entry {
        std::map<std::uint32_t, ChannelBody> bodies;
        std::uint32_t next = 0;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Entry, std::less<>> m_entries;
};

}  // namespace pelorin::bridge
