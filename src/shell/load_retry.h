// Loading the web application again when its page could not be fetched for a reason of
// the network (no route, refused, name not resolved, timed out, connection lost), as at
// a login before the network is up: soon at first, then less often, and at once when
// the desktop reports the network back or the user brings the window forward.
#pragma once

#include <glib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/window.h"

namespace pelorin {

// True for the failures of a load that only the network can mend; false for every
// other failure (a certificate the engine refused, a navigation turned down or turned
// into a download, a cancelled load).
bool is_network_failure(GQuark domain, int code);

// How long to wait before the next attempt once `attempts` attempts have been made
// since the load first failed: 1, 2, 4 and 8 seconds, then every 10 seconds.
std::chrono::milliseconds retry_delay(int attempts);

// Watches the web view of one window. After a network failure of its page it loads that
// address again when retry_delay says, at most one attempt pending or under way at a
// time, and at once when the network monitor reports the network back after it was
// gone. Retries end when a page loads, when the view goes to another address, or when
// a load fails for a reason that is not the network's. The engine's own error page
// names the cause meanwhile; an attempt that fails the same way leaves it as it is.
class FailedLoadRetry : public std::enable_shared_from_this<FailedLoadRetry> {
public:
    // Main thread; the window has its web view.
    static std::shared_ptr<FailedLoadRetry> attach(Window& window);
    explicit FailedLoadRetry(std::weak_ptr<Window> window) : m_window(std::move(window)) {}
    ~FailedLoadRetry();
    FailedLoadRetry(const FailedLoadRetry&) = delete;
    FailedLoadRetry& operator=(const FailedLoadRetry&) = delete;

    // Any thread: when the page is on a failed load, loads it again at once (unless an
    // attempt is under way). Does nothing otherwise.
    void retry_now_if_failed();

private:
    void connect_signals(WebKitWebView* view);
    bool on_load_failed(const char* uri, const GError& error);
    void on_load_changed(WebKitWebView* view, WebKitLoadEvent event);
    void on_network_back();
    void schedule();
    void cancel_timer();
    void retry();
    void stop();

    std::weak_ptr<Window> m_window;
    std::optional<std::string> m_failed_uri;  // the page is on a failed load of this
    std::string m_shown_error;                // the cause the error page names
    int m_attempts = 0;
    bool m_attempt_under_way = false;
    guint m_timer = 0;
    bool m_network_available = true;  // as the network monitor last reported
    gulong m_network_handler = 0;
};

}  // namespace pelorin
