// The application's event bus: page listeners and in-process listeners of named events,
// one counter of event ids for both. Emits may come from any thread; scripts are
// evaluated in the pages on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/event_bus.h"
#include "protocol/listener_registries.h"

namespace pelorin {
class Application;
class Window;
}  // namespace pelorin

namespace pelorin::bridge {

class EventRegistry final : public EventBus {
public:
    explicit EventRegistry(Application& app);

    // In-process listeners (listen_event), and emission to every listener of the name
    // (emit_to_all_webviews) or to those that hear the target. A bad name is the error
    // "only alphanumeric, '-', '/', ':', '_' permitted for event names: NAME" and
    // changes nothing. payload_json must be JSON text.
    [[nodiscard]] Result<std::uint32_t> listen(std::string_view event, EventTarget target,
                                               EventHandler handler) override;
    void unlisten(std::string_view event, std::uint32_t event_id) override;
    [[nodiscard]] Status emit(std::string_view event, const std::string& payload_json) override;
    [[nodiscard]] Status emit_to(const EventTarget& target, std::string_view event,
                                 const std::string& payload_json) override;

    // A page listener of the window's web view: takes an id, records the listener in the
    // page (listen script) and here. Main thread; the name must be valid.
    std::uint32_t listen_page(Window& window, std::string_view event, EventTarget target,
                              std::uint32_t handler_id);
    void unlisten_page(std::string_view webview_label, std::string_view event,
                       std::uint32_t event_id);
    // Forgets every page listener of the web view: its page is gone, and with it the
    // handlers the ids named. Main thread.
    void forget_page(std::string_view webview_label);
    std::size_t page_listener_count(std::string_view webview_label) const;

private:
    Status deliver(std::string_view event, const std::optional<EventTarget>& sent,
                   const std::string& payload_json);

    std::weak_ptr<Application> m_app;
    std::atomic<std::uint32_t> m_next_id{0};
    PageListenerRegistry m_pages;
    InProcessListeners m_in_process;
};

}  // namespace pelorin::bridge
