// Named events with JSON payloads, from the shell to pages and between parts of the
// shell. The page bridge provides the implementation; the application holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pelorin {

struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, ViewWindow };
    Kind kind = Kind::Any;
    std::string label;  // for AnyLabel, Window, Webview and ViewWindow

    static EventTarget any() { return {}; }
    static EventTarget window(std::string label) { return {Kind::Window, std::move(label)}; }
    bool operator==(const EventTarget&) const = default;
};

// In-process listener: receives the event id and the payload's JSON text.
using EventHandler = std::function<void(std::uint32_t event_id, const std::string& payload_json)>;

class EventBus {
public:
    virtual ~EventBus() = default;
    [[nodiscard]] virtual Result<std::uint32_t> listen(std::string_view event, EventTarget target,
                                                       EventHandler handler) = 0;
    virtual void unlisten(std::string_view event, std::uint32_t event_id) = 0;
    // Every page listener of every web view and every in-process listener of the name.
    [[nodiscard]] virtual Status emit(std::string_view event, const std::string& payload_json) = 0;
    [[nodiscard]] virtual Status emit_to(const EventTarget& target, std::string_view event,
                                         const std::string& payload_json) = 0;
};

}  // namespace pelorin
