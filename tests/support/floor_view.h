// The floor of the bridge's benchmarks: a bare web view, in a web context of its own,
// whose "ipc" scheme is served by the function given (no key, no check, no dispatch) and
// whose script message handler "ipc" takes each message's value and leaves it unread.
// What the engine itself costs, beside which the bridge's figures are read.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "base/glib_ptr.h"
#include "base/signal.h"
#include "bridge_test_app.h"

namespace pelorin::testing {

struct FloorView {
    GObjectPtr<WebKitWebContext> context;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    int messages = 0;  // handed over to the message handler so far

    FloorView() = default;
    FloorView(const FloorView&) = delete;
    FloorView& operator=(const FloorView&) = delete;

    // Opens the view on `url` and waits for the load.
    bool open(const std::string& url, WebKitURISchemeRequestCallback scheme) {
        context.reset(webkit_web_context_new());
        webkit_web_context_register_uri_scheme(context.get(), "ipc", scheme, nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
        webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler(content, "ipc");
        connect<void(WebKitUserContentManager*, WebKitJavascriptResult*)>(
            content, "script-message-received::ipc",
            [this](WebKitUserContentManager*, WebKitJavascriptResult* result) {
                (void)webkit_javascript_result_get_js_value(result);
                ++messages;
            });
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                            "user-content-manager", content, nullptr));
        g_object_unref(content);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        bool loaded = false;
        gulong handler = connect<void(WebKitWebView*, WebKitLoadEvent)>(
            view, "load-changed", [&loaded](WebKitWebView*, WebKitLoadEvent event) {
                loaded = loaded || event == WEBKIT_LOAD_FINISHED;
            });
        webkit_web_view_load_uri(view, url.c_str());
        bool done = spin_until([&] { return loaded; }, std::chrono::seconds(20));
        g_signal_handler_disconnect(view, handler);
        return done;
    }

    ~FloorView() {
        if (window != nullptr) {
            gtk_widget_destroy(window);
        }
    }
};

}  // namespace pelorin::testing
