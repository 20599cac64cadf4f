/*
 * Encodes channel references as the prefix plus a decimal id, and keeps per-web-view queues of
 * bodies too large to travel inline. push assigns an id and stores a body, and take hands each
 * body out once and removes it. drop_unfetched empties a web view's queue, and queued counts what
 * waits. One mutex guards the whole map, so any thread may call these.
 */
#include "protocol/channel_queue.h"

#include "protocol/wire_text.h"

namespace pelorin::bridge {

Result<std::uint32_t> parse_channel_reference(std::string_view text) {
    // Text without the prefix gives the string error; otherwise the rest goes to
    // parse_u32_decimal, so "__CHANNEL__:42" yields 42.
    if (text.size() < channel_reference_prefix.size() ||
        !text.starts_with(channel_reference_prefix)) {
        return fail("invalid channel string");
    }
    auto id = parse_u32_decimal(text.substr(channel_reference_prefix.size()));
    if (!id) {
        return fail("invalid channel ID");
    }
    return *id;
}

std::string format_channel_reference(std::uint32_t id) {
    return std::string(channel_reference_prefix) + std::to_string(id);
}

bool travels_inline(const ChannelBody& body) {
    if (const auto* json = std::get_if<ChannelJson>(&body)) {
        // JSON of up to 8191 bytes travels inline, byte bodies up to 1023; a 1024-byte vector goes
        // through the queue.
        return json->text.size() <= inline_json_limit;
    }
    return std::get<std::vector<std::uint8_t>>(body).size() <= inline_bytes_limit;
}

std::uint32_t ChannelDataQueue::push(std::string_view webview_label, ChannelBody body) {
    std::lock_guard lock(m_mutex);
    auto entry = m_entries.find(webview_label);
    if (entry == m_entries.end()) {
        // An entry is created on a web view's first push and never removed, so its counter
        // outlives drop_unfetched.
        entry = m_entries.emplace(std::string(webview_label), Entry{}).first;
    }
    Entry& queue = entry->second;
    std::uint32_t id = queue.next;
    // Example: next = 5 with ids 5 and 6 still queued gives id 7 and leaves next at 8.
    while (queue.bodies.contains(id)) {
        ++id;  // wraps at 2^32; 2^32 queued bodies cannot exist
    }
    queue.bodies.emplace(id, std::move(body));
    // Unsigned arithmetic wraps this to 0 after UINT32_MAX.
    queue.next = id + 1;
    return id;
}

std::optional<ChannelBody> ChannelDataQueue::take(std::string_view webview_label,
                                                  std::uint32_t data_id) {
    std::lock_guard lock(m_mutex);
    auto entry = m_entries.find(webview_label);
    if (entry == m_entries.end()) {
        return std::nullopt;
    }
    auto found = entry->second.bodies.find(data_id);
    if (found == entry->second.bodies.end()) {
        return std::nullopt;
    }
    // Moved out before erasing, so a second take of the same id finds nothing.
    ChannelBody body = std::move(found->second);
    entry->second.bodies.erase(found);
    return body;
}

void ChannelDataQueue::drop_unfetched(std::string_view webview_label) {
    std::map<std::uint32_t, ChannelBody> dropped;
    {
        std::lock_guard lock(m_mutex);
        auto entry = m_entries.find(webview_label);
        if (entry == m_entries.end()) {
            return;
        }
        // Only the bodies leave; the entry and its counter stay in the map.
        dropped.swap(entry->second.bodies);
    }
    // Large bodies are freed here, outside the lock.
}

std::size_t ChannelDataQueue::queued(std::string_view webview_label) const {
    std::lock_guard lock(m_mutex);
    auto entry = m_entries.find(webview_label);
    return entry == m_entries.end() ? 0 : entry->second.bodies.size();
}

}  // namespace pelorin::bridge
