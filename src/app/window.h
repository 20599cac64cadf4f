// A top-level window with its web view. Main-thread only, except the window messages
// (show, hide, unminimize, focus), which any thread may send: they are carried out by
// the main loop in the order sent.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/resource_table.h"
#include "base/glib_ptr.h"
#include "base/result.h"
#include "config/icon/rgba_image.h"
#include "url/url.h"

namespace pelorin {

class Application;
class Window;

struct WindowEvent {
    enum class Kind {
        CloseRequested,
        Destroyed,
        Focused,
        Blurred,
        Resized,
        Moved,
        ScaleFactorChanged,
    };
    Kind kind;
    int x = 0;  // Moved: position; Resized: size (physical pixels)
    int y = 0;
    double scale_factor = 1.0;
    // CloseRequested: a handler keeps the window by calling cancel_close().
    bool* close_cancelled = nullptr;

    void cancel_close() const {
        if (close_cancelled != nullptr) {
            *close_cancelled = true;
        }
    }
};
using WindowEventHandler = std::function<void(const WindowEvent&)>;

// What the web view reports about a download of the window.
struct DownloadReport {
    enum class Stage { Requested, Finished };
    Stage stage = Stage::Requested;
    std::string url;
    std::string destination;                // Requested: may be changed by the handler
    std::optional<std::string> final_path;  // Finished
    bool succeeded = false;                 // Finished
    // The download came from a navigation that followed the user's own click or key.
    bool user_gesture = false;
};

// true lets the navigation proceed, false cancels it. `user_gesture`: the navigation
// follows the user's own click or key, as the web engine tells.
using NavigationHandler = std::function<bool(const url::Url& address, bool user_gesture)>;
// Requested: false, or an empty destination, cancels the download (its finished stage
// then reports succeeded false). Finished: the answer has no effect.
using DownloadHandler = std::function<bool(Window& window, DownloadReport& report)>;
// Chooses the destination of a download from the suggested file name; nullopt when there
// is none, and the download is cancelled.
using DownloadDestination = std::function<std::optional<std::string>(std::string_view suggested)>;

struct WebviewWindowOptions {
    std::string label;
    std::string url;
    std::string title;
    int width = 800;  // logical pixels
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    bool visible = true;
    std::optional<std::string> user_agent;
    std::optional<RgbaImage> icon;
    NavigationHandler navigation_handler;
    DownloadHandler download_handler;
    DownloadDestination download_destination;
};

// What the window's geometry and state queries answer without asking the display
// server: kept current from GTK's configure, window-state and scale-factor
// notifications. Positions and sizes are in GDK's logical pixels. Main thread only.
struct WindowRecord {
    enum class Theme { light, dark };

    int scale_factor = 1;
    int x = 0, y = 0;  // the client area's top-left corner on the desktop
    int width = 0, height = 0;
    GdkRectangle frame{};  // the window with the window manager's frame
    bool maximized = false;
    bool minimized = false;
    bool always_on_top = false;
    bool fullscreen = false;  // set only by the window's own fullscreen requests
    std::optional<Theme> preferred_theme;
};

class Window : public std::enable_shared_from_this<Window> {
public:
    Window(Application& app, std::string label);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const { return m_label; }
    // The web view's own label; the same as the window's for every window we make.
    const std::string& webview_label() const { return m_label; }
    // Held while the window's own state is read from another thread.
    std::mutex& state_mutex() const { return m_state_mutex; }

    GtkWindow* gtk_window() const { return m_window.get(); }
    // Main thread.
    const WindowRecord& record() const { return m_record; }
    WebKitWebView* webview() const { return m_webview; }
    WebKitUserContentManager* content_manager() const;
    std::string current_url() const;  // main thread

    // Window messages, from any thread.
    void show();
    void hide();
    void unminimize();
    void focus();

    // Attached through the main loop; handlers run on the main thread.
    void add_event_handler(WindowEventHandler handler);
    // Main thread: run a script in the page, ignoring its result.
    void evaluate_script(const std::string& script);

    // What pages of the web view and the window created (images, menus); emptied when
    // the window is destroyed. Any thread.
    ResourceTable& webview_resources() { return m_webview_resources; }
    ResourceTable& window_resources() { return m_window_resources; }

    // Main thread: puts the menu bar at the top of the window, above the web view, in
    // place of (and destroying) the earlier one; null takes the bar away.
    void set_menu_bar(GtkWidget* bar);
    GtkWidget* menu_bar() const { return m_menu_bar; }

    const DownloadHandler& download_handler() const { return m_download_handler; }
    const DownloadDestination& download_destination() const { return m_download_destination; }
    // Main thread: whether a download of `uri` comes from a navigation that the user's
    // click or key started and that the window let load (each such navigation answers
    // for one download).
    bool take_user_navigation(std::string_view uri);

    // Used by Application while it builds the window.
    [[nodiscard]] Status create(WebKitWebContext* context, WebviewWindowOptions options);

private:
    void emit_event(const WindowEvent& event);
    void connect_window_signals();
    void start_record();
    void connect_navigation(NavigationHandler handler);
    void post(std::function<void(Window&)> message);

    Application& m_app;
    std::string m_label;
    mutable std::mutex m_state_mutex;
    GObjectPtr<GtkWindow> m_window;
    WebKitWebView* m_webview = nullptr;  // owned by the window's widget tree
    GtkBox* m_content = nullptr;         // likewise: the menu bar above the web view
    GtkWidget* m_menu_bar = nullptr;     // likewise
    std::vector<WindowEventHandler> m_event_handlers;
    std::vector<gulong> m_window_signal_ids;
    DownloadHandler m_download_handler;
    ResourceTable m_webview_resources;
    ResourceTable m_window_resources;
    DownloadDestination m_download_destination;
    struct UserNavigation {
        std::string uri;
        std::chrono::steady_clock::time_point at;
    };
    std::deque<UserNavigation> m_user_navigations;  // the latest few, oldest first
    int m_last_width = -1, m_last_height = -1, m_last_x = INT32_MIN, m_last_y = INT32_MIN;
    int m_last_scale = 0;
    WindowRecord m_record;
};

}  // namespace pelorin
