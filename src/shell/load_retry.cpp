#include "shell/load_retry.h"

#include <gio/gio.h>

#include <algorithm>

#include "app/main_thread.h"
#include "base/report.h"
#include "base/signal.h"

namespace pelorin {
namespace {

constexpr std::string_view kRetrying = "loading a page that failed again";

}  // namespace

bool is_network_failure(GQuark domain, int code) {
    if (domain == G_IO_ERROR) {
        switch (code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_HOST_NOT_FOUND:
            case G_IO_ERROR_TIMED_OUT:
            case G_IO_ERROR_CONNECTION_CLOSED:  // also a broken pipe or a reset
            case G_IO_ERROR_NOT_CONNECTED:
            case G_IO_ERROR_PARTIAL_INPUT:  // the connection ended inside the answer
                return true;
            default: return false;
        }
    }
    // The engine hands on the resolver's own error for a name it could not look up.
    if (domain == G_RESOLVER_ERROR) {
        return code == G_RESOLVER_ERROR_NOT_FOUND || code == G_RESOLVER_ERROR_TEMPORARY_FAILURE;
    }
    // A connection closed or reset during the handshake comes as "not TLS" ("Peer
    // failed to perform TLS handshake: ... Connection reset by peer"), one closed
    // without notice later on as "EOF". Certificate errors are not among these.
    if (domain == G_TLS_ERROR) {
        return code == G_TLS_ERROR_NOT_TLS || code == G_TLS_ERROR_EOF;
    }
    return false;
}

std::chrono::milliseconds retry_delay(int attempts) {
    using std::chrono::seconds;
    constexpr int kDoublings = 4;  // 1, 2, 4, 8
    if (attempts < 0) {
        attempts = 0;
    }
    if (attempts >= kDoublings) {
        return seconds(10);
    }
    return seconds(1 << attempts);
}

std::shared_ptr<FailedLoadRetry> FailedLoadRetry::attach(Window& window) {
    auto retry = std::make_shared<FailedLoadRetry>(window.weak_from_this());
    retry->connect_signals(window.webview());
    return retry;
}

FailedLoadRetry::~FailedLoadRetry() {
    cancel_timer();
    if (m_network_handler != 0) {
        g_signal_handler_disconnect(g_network_monitor_get_default(), m_network_handler);
    }
}

void FailedLoadRetry::connect_signals(WebKitWebView* view) {
    std::weak_ptr<FailedLoadRetry> weak = weak_from_this();
    connect<gboolean(WebKitWebView*, WebKitLoadEvent, gchar*, GError*)>(
        view, "load-failed",
        [weak](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error) -> gboolean {
            auto self = weak.lock();
            return self && error != nullptr && self->on_load_failed(uri, *error) ? TRUE : FALSE;
        });
    connect<void(WebKitWebView*, WebKitLoadEvent)>(
        view, "load-changed", [weak](WebKitWebView* changed, WebKitLoadEvent event) {
            if (auto self = weak.lock()) {
                self->on_load_changed(changed, event);
            }
        });
    // Only the network coming back counts: the monitor also reports every change of
    // addresses and routes while the network stays up, which would set off attempts
    // as often as they come.
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    m_network_available = g_network_monitor_get_network_available(monitor) != FALSE;
    m_network_handler = connect<void(GNetworkMonitor*, gboolean)>(
        monitor, "network-changed", [weak](GNetworkMonitor*, gboolean available) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            const bool back = available != FALSE && !self->m_network_available;
            self->m_network_available = available != FALSE;
            if (back) {
                self->on_network_back();
            }
        });
}

// Answers whether the failure is handled: true keeps the engine from showing its error
// page in place of the one already shown.
bool FailedLoadRetry::on_load_failed(const char* uri, const GError& error) {
    // A cancelled load gave way to another one (an attempt of ours, say, to the
    // engine's error page still on its way), whose own outcome decides.
    if ((error.domain == WEBKIT_NETWORK_ERROR && error.code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return false;
    }
    m_attempt_under_way = false;
    if (uri == nullptr || !is_network_failure(error.domain, error.code)) {
        stop();
        return false;
    }
    m_failed_uri = uri;
    schedule();
    const std::string cause = error.message != nullptr ? error.message : "";
    if (cause == m_shown_error) {
        return true;
    }
    m_shown_error = cause;
    return false;
}

void FailedLoadRetry::on_load_changed(WebKitWebView* view, WebKitLoadEvent event) {
    if (!m_failed_uri) {
        return;
    }
    if (event == WEBKIT_LOAD_STARTED) {
        // The engine's error page starts at the failed address too; any other address
        // is a navigation away from the failed page.
        const char* uri = webkit_web_view_get_uri(view);
        if (uri == nullptr || *m_failed_uri != uri) {
            stop();
        }
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        // A page that came from the server carries its status; the engine's error page
        // has none.
        WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
        WebKitURIResponse* response =
            resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
        if (response != nullptr && webkit_uri_response_get_status_code(response) != 0) {
            stop();
        }
    }
}

void FailedLoadRetry::on_network_back() {
    if (!m_failed_uri) {
        return;
    }
    // A network that has just come up deserves the quick attempts again.
    m_attempts = 0;
    if (!m_attempt_under_way) {
        cancel_timer();
        retry();
    }
}

void FailedLoadRetry::retry_now_if_failed() {
    post_to_main([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->m_failed_uri || self->m_attempt_under_way) {
            return;
        }
        self->cancel_timer();
        self->retry();
    });
}

void FailedLoadRetry::schedule() {
    if (m_timer != 0) {
        return;
    }
    const auto delay = retry_delay(m_attempts);
    auto* weak = new std::weak_ptr<FailedLoadRetry>(weak_from_this());
    m_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) noexcept -> gboolean {
            if (auto self = static_cast<std::weak_ptr<FailedLoadRetry>*>(data)->lock()) {
                self->m_timer = 0;  // this source ends now: nothing may remove it
                run_guarded(kRetrying, [&] { self->retry(); });
            }
            return G_SOURCE_REMOVE;
        },
        weak,
        [](gpointer data) noexcept { delete static_cast<std::weak_ptr<FailedLoadRetry>*>(data); });
}

void FailedLoadRetry::cancel_timer() {
    if (m_timer != 0) {
        g_source_remove(m_timer);
        m_timer = 0;
    }
}

void FailedLoadRetry::retry() {
    auto window = m_window.lock();
    WebKitWebView* view = window ? window->webview() : nullptr;
    if (view == nullptr || !m_failed_uri || m_attempt_under_way) {
        return;
    }
    m_attempts = std::min(m_attempts + 1, 1000);
    m_attempt_under_way = true;
    // A copy: the load's own signals may end the retries before it returns.
    const std::string uri = *m_failed_uri;
    webkit_web_view_load_uri(view, uri.c_str());
}

void FailedLoadRetry::stop() {
    cancel_timer();
    m_failed_uri.reset();
    m_shown_error.clear();
    m_attempts = 0;
    m_attempt_under_way = false;
}

}  // namespace pelorin
