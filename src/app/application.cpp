/*
 * Keeps the application's windows, its single web context and the hooks run on that context, and
 * routes every download through the handlers of the window that started it. create_webview_window
 * registers a window before creating it and removes it again if creation fails. The web context is
 * made lazily by the first call to web_context, which runs every context hook added so far; hooks
 * added later run at once. forget_window and exit post their work to the main loop and hold the
 * application only weakly: a posted removal does nothing once the application is gone, and exit
 * quits the loop either way.
 */
#include "app/application.h"

#include <glib/gstdio.h>

#include <algorithm>

#include "app/main_thread.h"
#include "base/signal.h"

namespace pelorin {

Application::Application(EmbeddedContext context, std::string invoke_key,
                         std::string transport_script, std::vector<std::string> args)
    : m_context(std::move(context)),
      m_invoke_key(std::move(invoke_key)),
      m_transport_script(std::move(transport_script)),
      m_args(std::move(args)) {}

Application::~Application() = default;

ApplicationHandle Application::handle() { return ApplicationHandle(shared_from_this()); }

void Application::set_event_bus(std::shared_ptr<EventBus> bus) { m_event_bus = std::move(bus); }

// Built only on the first call; both base folders are the user's data or cache folder joined with
// the config identifier, and the cookie database lives in the data one.
WebKitWebContext* Application::web_context() {
    if (!m_web_context) {
        // Cookies and storage persist under the user's data and cache folders, so a login
        // survives a restart.
        std::string data_dir =
            std::string(g_get_user_data_dir()) + "/" + m_context.config.identifier;
        std::string cache_dir =
            std::string(g_get_user_cache_dir()) + "/" + m_context.config.identifier;
        GObjectPtr<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                         "base-cache-directory", cache_dir.c_str(), nullptr)));
        m_web_context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
        std::string cookie_file = data_dir + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(manager.get()), cookie_file.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        // Downloads are connected, and every hook stored so far runs here exactly once with the
        // new context; add_web_context_hook runs any hook added later itself.
        connect_downloads(m_web_context.get());
        for (const auto& hook : m_context_hooks) {
            hook(*this, m_web_context.get());
        }
    }
    return m_web_context.get();
}

// A hook added after the context exists runs immediately and is still stored. web_context runs
// stored hooks only when it first makes the context, so this hook does not run a second time.
void Application::add_web_context_hook(std::function<void(Application&, WebKitWebContext*)> hook) {
    if (m_web_context) {
        hook(*this, m_web_context.get());
    }
    m_context_hooks.push_back(std::move(hook));
}

void Application::add_webview_hook(std::function<void(Application&, Window&)> hook) {
    m_webview_hooks.push_back(std::move(hook));
}

// Hooks run in the order they were added.
void Application::run_webview_hooks(Window& window) {
    for (const auto& hook : m_webview_hooks) {
        hook(*this, window);
    }
}

Result<std::shared_ptr<Window>> Application::create_webview_window(WebviewWindowOptions options) {
    // An empty label is refused before any lookup, and a label already held by a registered window
    // is refused as well.
    if (options.label.empty()) {
        return fail("a window needs a label");
    }
    if (find_window(options.label)) {
        return failf("a window with the label `{}` already exists", options.label);
    }
    // Windows made without an icon of their own carry the default window icon.
    if (!options.icon && m_context.default_window_icon) {
        options.icon = m_context.default_window_icon;
    }
    // The window is pushed before create runs, so lookups by label or by web view made during
    // creation already find it.
    auto window = std::make_shared<Window>(*this, options.label);
    {
        std::lock_guard lock(m_windows_mutex);
        m_windows.push_back(window);
    }
    // On the first window this web_context call also makes the context and runs its hooks. If
    // create fails, the window is erased from the registry and its error is returned.
    if (auto status = window->create(web_context(), std::move(options)); !status) {
        std::lock_guard lock(m_windows_mutex);
        std::erase(m_windows, window);
        return std::unexpected(status.error());
    }
    return window;
}

// Linear search under the windows lock; nullptr when no window matches.
std::shared_ptr<Window> Application::find_window(std::string_view label) const {
    std::lock_guard lock(m_windows_mutex);
    for (const auto& window : m_windows) {
        if (window->label() == label) {
            return window;
        }
    }
    return nullptr;
}

std::shared_ptr<Window> Application::find_window_by_webview(WebKitWebView* webview) const {
    std::lock_guard lock(m_windows_mutex);
    for (const auto& window : m_windows) {
        if (window->webview() == webview) {
            return window;
        }
    }
    return nullptr;
}

// Returns a copy, so callers can iterate without holding the lock.
std::vector<std::shared_ptr<Window>> Application::windows() const {
    std::lock_guard lock(m_windows_mutex);
    return m_windows;
}

void Application::forget_window(const Window* window) {
    // The window is matched only by address and never dereferenced. The weak reference keeps a
    // task that runs after the application is destroyed from touching it.
    std::weak_ptr<Application> weak = weak_from_this();
    post_to_main([weak, window] {
        auto app = weak.lock();
        if (!app) {
            return;
        }
        // Declared before the guard, so it is destroyed after the guard unlocks, and the last
        // window reference is dropped outside the lock.
        std::shared_ptr<Window> last;  // released after the lock
        std::lock_guard lock(app->m_windows_mutex);
        auto found = std::find_if(app->m_windows.begin(), app->m_windows.end(),
                                  [&](const auto& w) { return w.get() == window; });
        if (found != app->m_windows.end()) {
            last = std::move(*found);
            app->m_windows.erase(found);
        }
    });
}

void Application::exit(int code) {
    std::weak_ptr<Application> weak = weak_from_this();
    // The exit code is stored only if the application still exists, but gtk_main_quit is called in
    // every case.
    post_to_main([weak, code] {
        if (auto app = weak.lock()) {
            app->m_exit_code = code;
        }
        gtk_main_quit();
    });
}

void Application::connect_downloads(WebKitWebContext* context) {
    connect<void(WebKitWebContext*, WebKitDownload*)>(
        context, "download-started", [this](WebKitWebContext*, WebKitDownload* download) {
            // Left to itself the engine picks a destination of its own beside a name that
            // may be taken, and deletes that path when the download fails: a user's file,
            // or the download folder itself. A download goes only where a window's
            // handlers put it; one that no window takes is cancelled.
            auto window = find_window_by_webview(webkit_download_get_web_view(download));
            if (!window || !window->download_handler()) {
                webkit_download_cancel(download);
                return;
            }
            // The handlers hold the window weakly: if the window is gone when the destination is
            // decided, the download is cancelled, and if it is gone at the end, no report is sent.
            std::weak_ptr<Window> weak = window;
            // Per-download state, shared by its signal handlers; freed with the download.
            struct Tracked {
                std::string url;
                bool failed = false;
                bool user_gesture = false;
            };
            auto tracked = std::make_shared<Tracked>();
            if (WebKitURIRequest* request = webkit_download_get_request(download)) {
                tracked->url = webkit_uri_request_get_uri(request);
            }
            // The result of take_user_navigation for the URL at start is carried as user_gesture
            // in both reports.
            tracked->user_gesture = window->take_user_navigation(tracked->url);
            connect<gboolean(WebKitDownload*, gchar*)>(
                download, "decide-destination",
                [weak, tracked](WebKitDownload* d, gchar* suggested) -> gboolean {
                    // Every way out that sets no destination cancels: the engine's own
                    // choice must never stand (TRUE keeps its default handler out).
                    auto cancel = [&] {
                        tracked->failed = true;
                        webkit_download_cancel(d);
                        return TRUE;
                    };
                    auto w = weak.lock();
                    if (!w) {
                        return cancel();
                    }
                    std::optional<std::string> path;
                    if (w->download_destination()) {
                        // A null suggested name is passed as empty text. With no destination
                        // callback, the Requested report starts with an empty destination.
                        path = w->download_destination()(suggested != nullptr ? suggested : "");
                    }
                    DownloadReport report{DownloadReport::Stage::Requested,
                                          tracked->url,
                                          path.value_or(""),
                                          std::nullopt,
                                          false,
                                          tracked->user_gesture};
                    // The handler may rewrite report.destination. A refusal, or a destination that
                    // is still empty afterwards, cancels the download.
                    if (!w->download_handler()(*w, report) || report.destination.empty()) {
                        return cancel();
                    }
                    GCharPtr uri(g_filename_to_uri(report.destination.c_str(), nullptr, nullptr));
                    // A destination that g_filename_to_uri cannot turn into a file URI is
                    // cancelled too.
                    if (!uri) {
                        return cancel();
                    }
                    // The destination was claimed as an empty file, so that no other
                    // download can take the same name; the download writes over it. On
                    // failure the engine deletes that file, which is ours.
                    webkit_download_set_allow_overwrite(d, TRUE);
                    webkit_download_set_destination(d, uri.get());
                    return TRUE;
                });
            // Together with cancel, this flag is the only source of succeeded in the Finished
            // report.
            connect<void(WebKitDownload*, GError*)>(
                download, "failed",
                [tracked](WebKitDownload*, GError*) { tracked->failed = true; });
            connect<void(WebKitDownload*)>(
                download, "finished", [weak, tracked](WebKitDownload* d) {
                    auto w = weak.lock();
                    if (!w) {
                        return;
                    }
                    // The Finished report leaves destination empty. final_path is the engine's
                    // destination URI turned back into a file name, and stays unset when there is
                    // none or the conversion fails.
                    DownloadReport report{DownloadReport::Stage::Finished,
                                          tracked->url,
                                          {},
                                          std::nullopt,
                                          false,
                                          tracked->user_gesture};
                    if (const char* destination = webkit_download_get_destination(d)) {
                        GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
                        if (path) {
                            report.final_path = path.get();
                        }
                    }
                    // False after a cancel in decide-destination or after the failed signal;
                    // otherwise true.
                    report.succeeded = !tracked->failed;
                    w->download_handler()(*w, report);
                });
        });
}

}  // namespace pelorin
