/*
 * Builds a GTK top-level window holding a vertical box, with an optional menu bar above a WebKit
 * web view, and turns GTK signals into WindowEvents for handlers attached through the main loop.
 * create applies the options, connects the window signals and the navigation policy, runs the
 * application's web-view hooks and only then loads the URL. The configure and state signals keep
 * the WindowRecord current and emit Resized, Moved and ScaleFactorChanged only on change. Messages
 * from other threads go through post, which holds only a weak reference. On destroy the widget
 * pointers and both resource tables are cleared and the application forgets the window.
 */
#include "app/window.h"

#include <algorithm>

#include "app/application.h"
#include "app/main_thread.h"
#include "base/signal.h"

namespace pelorin {
namespace {

// Reads the source as packed 4-byte pixels (width×4 bytes per row) and writes each row at the
// pixbuf's own stride; a failed allocation returns a null pixbuf, and create then sets no icon.
GObjectPtr<GdkPixbuf> pixbuf_from_image(const RgbaImage& image) {
    auto pixels = image.pixels();
    int width = static_cast<int>(image.width());
    int height = static_cast<int>(image.height());
    int stride = gdk_pixbuf_calculate_rowstride(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
    if (!pixbuf) {
        return pixbuf;
    }
    guchar* target = gdk_pixbuf_get_pixels(pixbuf.get());
    for (int row = 0; row < height; ++row) {
        std::copy_n(pixels.data() + static_cast<std::size_t>(row) * width * 4,
                    static_cast<std::size_t>(width) * 4,
                    target + static_cast<std::size_t>(row) * stride);
    }
    return pixbuf;
}

// A widget that is not realized has no GdkWindow, so its frame stays all zeros.
GdkRectangle frame_of(GtkWidget* widget) {
    GdkRectangle frame{};
    if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
        gdk_window_get_frame_extents(gdk_window, &frame);
    }
    return frame;
}

}  // namespace

Window::Window(Application& app, std::string label) : m_app(app), m_label(std::move(label)) {}

Window::~Window() {
    // The handlers are disconnected before gtk_widget_destroy, because its "destroy" signal would
    // otherwise emit events and call forget_window on an object being destructed.
    if (m_window) {
        // A window that was destroyed already has lost its handlers.
        for (gulong id : m_window_signal_ids) {
            if (g_signal_handler_is_connected(m_window.get(), id)) {
                g_signal_handler_disconnect(m_window.get(), id);
            }
        }
        gtk_widget_destroy(GTK_WIDGET(m_window.get()));
    }
}

WebKitUserContentManager* Window::content_manager() const {
    return m_webview != nullptr ? webkit_web_view_get_user_content_manager(m_webview) : nullptr;
}

std::string Window::current_url() const {
    const char* uri = m_webview != nullptr ? webkit_web_view_get_uri(m_webview) : nullptr;
    // A page with no address yet and a destroyed web view both give an empty string.
    return uri != nullptr ? uri : "";
}

Status Window::create(WebKitWebContext* context, WebviewWindowOptions options) {
    m_window = retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    gtk_window_set_title(m_window.get(), options.title.c_str());
    gtk_window_set_default_size(m_window.get(), options.width, options.height);
    // Hints are set only when a minimum is given; the missing bound becomes 0.
    if (options.min_width || options.min_height) {
        GdkGeometry hints{};
        hints.min_width = options.min_width.value_or(0);
        hints.min_height = options.min_height.value_or(0);
        gtk_window_set_geometry_hints(m_window.get(), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (options.icon) {
        if (auto pixbuf = pixbuf_from_image(*options.icon)) {
            gtk_window_set_icon(m_window.get(), pixbuf.get());
        }
    }

    m_webview =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    if (options.user_agent) {
        webkit_settings_set_user_agent(webkit_web_view_get_settings(m_webview),
                                       options.user_agent->c_str());
    }
    // A box above the web view holds the menu bar when the window gets one.
    m_content = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    // The web view is packed at the end and expands, leaving the start of the box for
    // set_menu_bar.
    gtk_box_pack_end(m_content, GTK_WIDGET(m_webview), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window.get()), GTK_WIDGET(m_content));
    gtk_widget_show(GTK_WIDGET(m_content));

    // Stored before the web-view hooks run, so they are already in place when a hook reads them.
    m_download_handler = std::move(options.download_handler);
    m_download_destination = std::move(options.download_destination);
    connect_window_signals();
    connect_navigation(std::move(options.navigation_handler));

    // Hooks (the page bridge) install their scripts and handlers before the first load.
    m_app.run_webview_hooks(*this);

    webkit_web_view_load_uri(m_webview, options.url.c_str());
    gtk_widget_show(GTK_WIDGET(m_webview));
    if (options.visible) {
        gtk_widget_show(GTK_WIDGET(m_window.get()));
    } else {
        // A hidden window is still realized so it has a GdkWindow, which start_record reads
        // through frame_of.
        gtk_widget_realize(GTK_WIDGET(m_window.get()));
    }
    start_record();
    return {};
}

void Window::set_menu_bar(GtkWidget* bar) {
    // After the window is destroyed m_content is null, so a bar passed then is neither packed nor
    // shown.
    if (m_content == nullptr) {
        return;
    }
    if (m_menu_bar != nullptr) {
        gtk_widget_destroy(m_menu_bar);
    }
    m_menu_bar = bar;
    if (bar != nullptr) {
        gtk_box_pack_start(m_content, bar, FALSE, FALSE, 0);
        // Index 0 puts the bar first in the box, above the web view.
        gtk_box_reorder_child(m_content, bar, 0);
        gtk_widget_show(bar);
    }
}

void Window::connect_window_signals() {
    auto& ids = m_window_signal_ids;
    ids.push_back(connect<gboolean(GtkWidget*, GdkEvent*)>(
        m_window.get(), "delete-event", [this](GtkWidget*, GdkEvent*) -> gboolean {
            // The flag lives on this stack frame only during the emission; handlers set it through
            // cancel_close, and returning TRUE makes GTK keep the window.
            bool cancelled = false;
            WindowEvent event{WindowEvent::Kind::CloseRequested};
            event.close_cancelled = &cancelled;
            emit_event(event);
            return cancelled ? TRUE : FALSE;
        }));
    ids.push_back(connect<void(GtkWidget*)>(m_window.get(), "destroy", [this](GtkWidget*) {
        emit_event(WindowEvent{WindowEvent::Kind::Destroyed});
        // The web view goes with the window: nothing may reach it any more, and the
        // application forgets the window once this signal is over.
        m_webview = nullptr;
        m_content = nullptr;
        m_menu_bar = nullptr;
        m_webview_resources.clear();
        m_window_resources.clear();
        m_app.forget_window(this);
    }));
    ids.push_back(connect<gboolean(GtkWidget*, GdkEvent*)>(
        m_window.get(), "focus-in-event", [this](GtkWidget*, GdkEvent*) -> gboolean {
            emit_event(WindowEvent{WindowEvent::Kind::Focused});
            // FALSE lets GTK's own focus handling go on.
            return FALSE;
        }));
    ids.push_back(connect<gboolean(GtkWidget*, GdkEvent*)>(
        m_window.get(), "focus-out-event", [this](GtkWidget*, GdkEvent*) -> gboolean {
            emit_event(WindowEvent{WindowEvent::Kind::Blurred});
            return FALSE;
        }));
    ids.push_back(connect<gboolean(GtkWidget*, GdkEvent*)>(
        m_window.get(), "configure-event", [this](GtkWidget* widget, GdkEvent* raw) -> gboolean {
            const auto& configure = raw->configure;
            m_record.x = configure.x;
            m_record.y = configure.y;
            m_record.width = configure.width;
            m_record.height = configure.height;
            m_record.frame = frame_of(widget);
            // The record keeps GDK's logical values while the events carry physical pixels; at
            // scale 2 an 800×600 configure emits Resized 1600×1200.
            int scale = gtk_widget_get_scale_factor(widget);
            int width = configure.width * scale, height = configure.height * scale;
            int x = configure.x * scale, y = configure.y * scale;
            // m_last_scale is 0 only before the first configure, so the starting scale is taken
            // without a ScaleFactorChanged event.
            if (scale != m_last_scale && m_last_scale != 0) {
                WindowEvent event{WindowEvent::Kind::ScaleFactorChanged, width, height};
                event.scale_factor = scale;
                emit_event(event);
            }
            m_last_scale = scale;
            // The starting -1 and INT32_MIN values make the first configure always emit Resized
            // and Moved.
            if (width != m_last_width || height != m_last_height) {
                m_last_width = width;
                m_last_height = height;
                emit_event(WindowEvent{WindowEvent::Kind::Resized, width, height});
            }
            if (x != m_last_x || y != m_last_y) {
                m_last_x = x;
                m_last_y = y;
                emit_event(WindowEvent{WindowEvent::Kind::Moved, x, y});
            }
            return FALSE;
        }));
    ids.push_back(connect<gboolean(GtkWidget*, GdkEvent*)>(
        m_window.get(), "window-state-event", [this](GtkWidget*, GdkEvent* raw) -> gboolean {
            GdkWindowState state = raw->window_state.new_window_state;
            // Every flag is replaced from the new state; fullscreen is left alone here.
            m_record.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
            m_record.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
            m_record.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
            return FALSE;
        }));
    ids.push_back(connect<void(GObject*, GParamSpec*)>(
        G_OBJECT(m_window.get()), "notify::scale-factor", [this](GObject* object, GParamSpec*) {
            // The configure handler does not touch scale_factor; this notification and
            // start_record set it.
            m_record.scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(object));
        }));
}

// Until the first configure notification the record holds what GTK reports (a window
// started hidden keeps these values until it is shown).
void Window::start_record() {
    GtkWidget* widget = GTK_WIDGET(m_window.get());
    m_record.scale_factor = gtk_widget_get_scale_factor(widget);
    gtk_window_get_position(m_window.get(), &m_record.x, &m_record.y);
    gtk_window_get_size(m_window.get(), &m_record.width, &m_record.height);
    m_record.frame = frame_of(widget);
    m_record.maximized = gtk_window_is_maximized(m_window.get()) != FALSE;
}

namespace {

// A download follows its navigation within moments; a page gets no lasting credit from
// one old click.
constexpr std::chrono::seconds kUserNavigationLifetime{60};
// With 16 kept, a 17th allowed click drops the oldest entry even when it is still under a minute
// old.
constexpr std::size_t kUserNavigationsKept = 16;

}  // namespace

// Drops entries older than a minute, then consumes the first one whose URI matches exactly, so
// each recorded navigation answers for one download; two clicks on the same URI within a minute
// allow two.
bool Window::take_user_navigation(std::string_view uri) {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(m_user_navigations,
                  [&](const UserNavigation& n) { return now - n.at > kUserNavigationLifetime; });
    const auto found = std::ranges::find(m_user_navigations, uri, &UserNavigation::uri);
    if (found == m_user_navigations.end()) {
        return false;
    }
    m_user_navigations.erase(found);
    return true;
}

void Window::connect_navigation(NavigationHandler handler) {
    // Without a handler no decide-policy handler is connected and WebKit decides alone.
    if (!handler) {
        return;
    }
    // weak_from_this is empty unless a shared_ptr owns this Window; navigations are then still
    // judged but never recorded.
    std::weak_ptr<Window> weak = weak_from_this();
    connect<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType)>(
        m_webview, "decide-policy",
        [weak, handler = std::move(handler)](WebKitWebView*, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type) -> gboolean {
            if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                return FALSE;  // new-window requests and responses keep the engine's default
            }
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(navigation);
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
            auto address = url::Url::parse(uri != nullptr ? uri : "");
            if (!address) {
                return FALSE;  // an address that does not parse is not ours to judge
            }
            const bool user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
            // Only navigations that the handler allows and that follow a user gesture are kept,
            // under the request's raw URI string.
            if (handler(*address, user_gesture)) {
                auto window = weak.lock();
                if (user_gesture && window) {
                    auto& kept = window->m_user_navigations;
                    kept.push_back({uri, std::chrono::steady_clock::now()});
                    if (kept.size() > kUserNavigationsKept) {
                        kept.pop_front();
                    }
                }
                // FALSE leaves the decision to WebKit's default, so the navigation goes on.
                return FALSE;
            }
            // The navigation is cancelled, and TRUE stops further decide-policy handlers.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        });
}

void Window::emit_event(const WindowEvent& event) {
    // Copy: a handler may add another handler.
    auto handlers = m_event_handlers;
    for (const auto& handler : handlers) {
        handler(event);
    }
}

void Window::post(std::function<void(Window&)> message) {
    // The message holds only a weak reference: a window released before the main loop gets to it
    // is skipped, and an empty reference drops every message.
    std::weak_ptr<Window> weak = weak_from_this();
    post_to_main([weak, message = std::move(message)] {
        if (auto window = weak.lock()) {
            message(*window);
        }
    });
}

void Window::show() {
    // Runs on the main thread through post, not at the time of the call.
    post([](Window& w) { gtk_widget_show(GTK_WIDGET(w.m_window.get())); });
}

void Window::hide() {
    post([](Window& w) { gtk_widget_hide(GTK_WIDGET(w.m_window.get())); });
}

void Window::unminimize() {
    // gtk_window_deiconify, like the other messages, waits for the main loop.
    post([](Window& w) { gtk_window_deiconify(w.m_window.get()); });
}

void Window::focus() {
    post([](Window& w) {
        // Focusing acts only on a window that is shown.
        if (gtk_widget_get_visible(GTK_WIDGET(w.m_window.get()))) {
            gtk_window_present(w.m_window.get());
        }
    });
}

void Window::add_event_handler(WindowEventHandler handler) {
    // The handler is attached only when the main loop runs the message, so events emitted before
    // then do not reach it.
    post([handler = std::move(handler)](Window& w) { w.m_event_handlers.push_back(handler); });
}

void Window::evaluate_script(const std::string& script) {
    // Null after the window is destroyed, and the script is then dropped.
    if (m_webview == nullptr) {
        return;
    }
    // The explicit length is passed, and with every callback null the result and any error are
    // discarded.
    webkit_web_view_evaluate_javascript(m_webview, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace pelorin
