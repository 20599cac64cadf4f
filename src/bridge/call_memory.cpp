#include "bridge/call_memory.h"

#include <deque>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/json_text.h"
#include "protocol/wire_text.h"

namespace pelorin::bridge {
namespace {

using CallKey = std::tuple<std::string, std::uint32_t, std::uint32_t, std::string>;

struct CallRecord {
    bool answered = false;
    bool forgotten = false;             // pushed out by later calls
    std::optional<BridgeReply> answer;  // kept for repeats, when it fit
    std::size_t kept_bytes = 0;
    std::vector<std::shared_ptr<ReplyRoute>> repeats;  // waiting for the answer
};

std::size_t reply_bytes(const BridgeReply& reply) {
    if (const auto* json = std::get_if<ReplyJson>(&reply)) {
        return json->text.size();
    }
    if (const auto* bytes = std::get_if<ReplyBytes>(&reply)) {
        return bytes->bytes.size();
    }
    return to_json_text(std::get<ReplyError>(reply).value).size();
}

}  // namespace

std::string repeat_answer_gone() { return "this call already ran; its answer is no longer kept"; }

class CallMemory::WebviewCalls : public std::enable_shared_from_this<WebviewCalls> {
public:
    std::shared_ptr<CallRecord> find(const CallKey& key) const {
        auto found = m_calls.find(key);
        return found == m_calls.end() ? nullptr : found->second;
    }

    std::shared_ptr<CallRecord> add(CallKey key) {
        if (m_order.size() >= remembered_calls) {
            forget_oldest();
        }
        auto record = std::make_shared<CallRecord>();
        m_calls.emplace(key, record);
        m_order.push_back(std::move(key));
        return record;
    }

    // Keeps a copy of the answer when it fits in what is left.
    // A call forgotten while it ran keeps nothing: its bytes would never be given back.
    void keep(CallRecord& record, const BridgeReply& reply) {
        const std::size_t bytes = reply_bytes(reply);
        if (record.forgotten || bytes > remembered_answer_bytes_each ||
            m_kept_bytes + bytes > remembered_answer_bytes) {
            return;
        }
        record.answer = reply;
        record.kept_bytes = bytes;
        m_kept_bytes += bytes;
    }

private:
    void forget_oldest() {
        auto found = m_calls.find(m_order.front());
        if (found != m_calls.end()) {
            m_kept_bytes -= found->second->kept_bytes;
            found->second->forgotten = true;
            m_calls.erase(found);
        }
        m_order.pop_front();
    }

    std::map<CallKey, std::shared_ptr<CallRecord>> m_calls;
    std::deque<CallKey> m_order;
    std::size_t m_kept_bytes = 0;
};

namespace {

// The route of a call's first run: the answer goes to the call, to every repeat that
// came meanwhile, and into the memory for repeats still to come.
class RememberingRoute final : public ReplyRoute {
public:
    RememberingRoute(std::weak_ptr<CallMemory::WebviewCalls> calls,
                     std::shared_ptr<CallRecord> record, std::shared_ptr<ReplyRoute> route)
        : m_calls(std::move(calls)), m_record(std::move(record)), m_route(std::move(route)) {}

    void deliver(BridgeReply reply) override {
        m_record->answered = true;
        if (auto calls = m_calls.lock()) {
            calls->keep(*m_record, reply);
        }
        auto repeats = std::move(m_record->repeats);
        for (const auto& repeat : repeats) {
            repeat->deliver(reply);
        }
        m_route->deliver(std::move(reply));
    }

private:
    std::weak_ptr<CallMemory::WebviewCalls> m_calls;
    std::shared_ptr<CallRecord> m_record;
    std::shared_ptr<ReplyRoute> m_route;
};

}  // namespace

std::shared_ptr<ReplyRoute> CallMemory::admit(std::string_view webview_label,
                                              const BridgeRequest& request,
                                              std::shared_ptr<ReplyRoute> route) {
    auto id = request.headers.find(ascii_lowercase(call_id_header));
    if (id == request.headers.end()) {
        return route;  // a call without an id, not made by the page's transport
    }
    auto& calls = m_webviews[std::string(webview_label)];
    if (!calls) {
        calls = std::make_shared<WebviewCalls>();
    }
    CallKey key{id->second, request.callback, request.error, request.command_key};
    if (auto record = calls->find(key)) {
        if (!record->answered) {
            record->repeats.push_back(std::move(route));
        } else if (record->answer) {
            route->deliver(*record->answer);
        } else {
            route->deliver(ReplyError{repeat_answer_gone()});
        }
        return nullptr;
    }
    return std::make_shared<RememberingRoute>(calls, calls->add(std::move(key)), std::move(route));
}

}  // namespace pelorin::bridge
