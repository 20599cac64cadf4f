// The running application: the compiled-in context, the plug-ins, the windows, the
// event bus and the task runtime. Created once by build_and_run_app. Window creation
// and the web context are main-thread only; lookups, window messages, plug-in state,
// events and exit are safe from any thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "app/plugin.h"
#include "app/resource_table.h"
#include "app/task_runtime.h"
#include "app/window.h"
#include "base/glib_ptr.h"
#include "config/embedded_context.h"
#include "protocol/event_bus.h"

namespace pelorin {

class ApplicationHandle;

class Application : public std::enable_shared_from_this<Application> {
public:
    Application(EmbeddedContext context, std::string invoke_key, std::string transport_script,
                std::vector<std::string> args);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const EmbeddedContext& context() const { return m_context; }
    const ShellConfig& config() const { return m_context.config; }
    const std::string& invoke_key() const { return m_invoke_key; }
    const std::string& bridge_transport_script() const { return m_transport_script; }
    const std::vector<std::string>& command_line_args() const { return m_args; }
    ApplicationHandle handle();

    PluginRegistry& plugins() { return m_plugins; }
    // The application's own resources (trays). Any thread.
    ResourceTable& resources() { return m_resources; }
    TaskRuntime& tasks() { return m_tasks; }

    // The event bus, installed once by the page bridge while the application is built.
    void set_event_bus(std::shared_ptr<EventBus> bus);
    EventBus* event_bus() const { return m_event_bus.get(); }

    // State that a plug-in keeps with the application, one value per type.
    template <class T>
    void manage(std::shared_ptr<T> state) {
        std::lock_guard lock(m_state_mutex);
        m_states[std::type_index(typeid(T))] = std::move(state);
    }
    // The state of type T, made by `make` the first time any thread asks for it.
    template <class T, class Make>
    std::shared_ptr<T> state_or_make(Make make) {
        std::lock_guard lock(m_state_mutex);
        std::shared_ptr<void>& slot = m_states[std::type_index(typeid(T))];
        if (!slot) {
            slot = std::shared_ptr<T>(make());
        }
        return std::static_pointer_cast<T>(slot);
    }
    template <class T>
    std::shared_ptr<T> state() const {
        std::lock_guard lock(m_state_mutex);
        auto found = m_states.find(std::type_index(typeid(T)));
        return found == m_states.end() ? nullptr : std::static_pointer_cast<T>(found->second);
    }

    // Windows.
    [[nodiscard]] Result<std::shared_ptr<Window>> create_webview_window(
        WebviewWindowOptions options);
    std::shared_ptr<Window> find_window(std::string_view label) const;
    std::shared_ptr<Window> find_window_by_webview(WebKitWebView* webview) const;
    std::vector<std::shared_ptr<Window>> windows() const;
    // Drops a destroyed window from the registry, after the current signal is over.
    void forget_window(const Window* window);

    // The one web context of all web views, made with the first window.
    WebKitWebContext* web_context();
    // Called once when the web context is made (custom schemes are registered here).
    void add_web_context_hook(std::function<void(Application&, WebKitWebContext*)> hook);
    // Called for every web view before its first load (scripts, message handlers).
    void add_webview_hook(std::function<void(Application&, Window&)> hook);
    void run_webview_hooks(Window& window);

    // Ends the main loop; the process exits with the code. Any thread.
    void exit(int code);
    int exit_code() const { return m_exit_code; }

private:
    void connect_downloads(WebKitWebContext* context);

    EmbeddedContext m_context;
    std::string m_invoke_key;
    std::string m_transport_script;
    std::vector<std::string> m_args;
    PluginRegistry m_plugins;
    TaskRuntime m_tasks;
    ResourceTable m_resources;
    std::shared_ptr<EventBus> m_event_bus;

    mutable std::mutex m_state_mutex;
    std::map<std::type_index, std::shared_ptr<void>> m_states;

    mutable std::mutex m_windows_mutex;
    std::vector<std::shared_ptr<Window>> m_windows;

    GObjectPtr<WebKitWebContext> m_web_context;
    std::vector<std::function<void(Application&, WebKitWebContext*)>> m_context_hooks;
    std::vector<std::function<void(Application&, Window&)>> m_webview_hooks;
    int m_exit_code = 0;
};

// A cheap, shareable reference to the running application.
class ApplicationHandle {
public:
    explicit ApplicationHandle(std::shared_ptr<Application> app) : m_app(std::move(app)) {}
    Application& app() const { return *m_app; }
    Application* operator->() const { return m_app.get(); }
    ApplicationHandle clone() const { return *this; }

private:
    std::shared_ptr<Application> m_app;
};

}  // namespace pelorin
