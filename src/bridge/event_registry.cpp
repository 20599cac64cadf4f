/*
 * Implements the event bus: in-process listeners go to one registry, and page listeners are
 * recorded both in the page, through a listen script, and here, by web view label. Both kinds draw
 * ids from one atomic counter. Every emit goes through deliver, which checks the name, builds one
 * emit script per web view that has matching listeners, and evaluates those scripts on the main
 * thread, posting them there when called from another thread. In-process listeners are then
 * notified on the calling thread.
 */
#include "bridge/event_registry.h"

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/main_thread.h"
#include "base/check.h"
#include "protocol/event_target_json.h"
#include "protocol/reply_scripts.h"

namespace pelorin::bridge {
namespace {

// One script for the page of the web view with this label; the window is looked up again only when
// the script is evaluated.
struct PageScript {
    std::string webview_label;
    std::string script;
};

// A label whose window is gone by evaluation time is skipped without error.
void evaluate_scripts(Application& app, const std::vector<PageScript>& scripts) {
    for (const PageScript& page : scripts) {
        if (auto window = app.find_window(page.webview_label)) {
            window->evaluate_script(page.script);
        }
    }
}

}  // namespace

// Holds the application weakly, so a delivery posted to the main thread does nothing once the
// application is gone.
EventRegistry::EventRegistry(Application& app) : m_app(app.weak_from_this()) {}

Result<std::uint32_t> EventRegistry::listen(std::string_view event, EventTarget target,
                                            EventHandler handler) {
    // The name is checked before an id is taken, so a rejected name uses up no id.
    if (!is_valid_event_name(event)) {
        return std::unexpected(invalid_event_name(event));
    }
    // fetch_add returns the previous value, so the first id is 0 and concurrent callers never get
    // the same id; listen_page draws from this same counter.
    std::uint32_t id = m_next_id.fetch_add(1);
    m_in_process.listen(event, id, std::move(target), std::move(handler));
    return id;
}

void EventRegistry::unlisten(std::string_view event, std::uint32_t event_id) {
    m_in_process.unlisten(event, event_id);
}

Status EventRegistry::emit(std::string_view event, const std::string& payload_json) {
    return deliver(event, std::nullopt, payload_json);
}

Status EventRegistry::emit_to(const EventTarget& target, std::string_view event,
                              const std::string& payload_json) {
    // A target of kind Any means no filter, which is exactly what emit does.
    if (target.kind == EventTarget::Kind::Any) {
        return deliver(event, std::nullopt, payload_json);
    }
    return deliver(event, target, payload_json);
}

std::uint32_t EventRegistry::listen_page(Window& window, std::string_view event, EventTarget target,
                                         std::uint32_t handler_id) {
    std::uint32_t id = m_next_id.fetch_add(1);
    // The page records the listener through the script; the entry in m_pages is what lets deliver
    // find this web view later.
    window.evaluate_script(listen_script(event, id, target, handler_id));
    m_pages.add(window.webview_label(), event, id, std::move(target));
    return id;
}

void EventRegistry::unlisten_page(std::string_view webview_label, std::string_view event,
                                  std::uint32_t event_id) {
    m_pages.remove(webview_label, event, event_id);
}

void EventRegistry::forget_page(std::string_view webview_label) {
    m_pages.remove_webview(webview_label);
}

std::size_t EventRegistry::page_listener_count(std::string_view webview_label) const {
    return m_pages.count(webview_label);
}

Status EventRegistry::deliver(std::string_view event, const std::optional<EventTarget>& sent,
                              const std::string& payload_json) {
    if (!is_valid_event_name(event)) {
        return std::unexpected(invalid_event_name(event));
    }
    // The payload goes into page scripts as it is: it must be JSON text, nothing else.
    PELORIN_CHECK(nlohmann::json::accept(payload_json), "an event payload that is not JSON text");

    std::vector<PageScript> scripts;
    // collect gives, for each web view, the ids of its listeners that match the event and target,
    // so each page gets one script carrying all its ids.
    for (auto& delivery : m_pages.collect(event, sent)) {
        scripts.push_back(PageScript{std::move(delivery.webview_label),
                                     emit_script(event, payload_json, delivery.ids)});
    }
    if (!scripts.empty()) {
        // Off the main thread, the scripts are moved into a task posted to the main thread, which
        // holds the application weakly and skips evaluation once it is gone.
        if (is_main_thread()) {
            if (auto app = m_app.lock()) {
                evaluate_scripts(*app, scripts);
            }
        } else {
            post_to_main([weak = m_app, scripts = std::move(scripts)] {
                if (auto app = weak.lock()) {
                    evaluate_scripts(*app, scripts);
                }
            });
        }
    }
    // In-process listeners hear the event on the calling thread, after the page scripts have run
    // or been queued.
    m_in_process.emit(event, sent, payload_json);
    return {};
}

}  // namespace pelorin::bridge
