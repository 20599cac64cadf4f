#include "bridge/schemes.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/glib_ptr.h"
#include "base/report.h"
#include "bridge/answered_call.h"
#include "bridge/call_order.h"
#include "bridge/dispatch.h"
#include "bridge/read_budget.h"
#include "bridge/responder.h"
#include "protocol/json_text.h"
#include "protocol/request_reader.h"
#include "url/url.h"

namespace pelorin::bridge {
namespace {

using ResponseHeaders = std::vector<std::pair<const char*, std::string>>;

GBytesPtr bytes_of(std::string text) {
    auto* owned = new std::string(std::move(text));
    return GBytesPtr(g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer owned_text) noexcept { delete static_cast<std::string*>(owned_text); }, owned));
}

GBytesPtr bytes_of(std::vector<std::uint8_t> content) {
    auto* owned = new std::vector<std::uint8_t>(std::move(content));
    return GBytesPtr(g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer owned_bytes) noexcept {
            delete static_cast<std::vector<std::uint8_t>*>(owned_bytes);
        },
        owned));
}

void finish(WebKitURISchemeRequest* request, unsigned status, const ResponseHeaders& headers,
            GBytesPtr body) {
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body.get()));
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(
        stream.get(), static_cast<gint64>(g_bytes_get_size(body.get()))));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    // Once a header map is set, the response's separate content type is not sent: the
    // Content-Type goes into the map with the rest.
    SoupMessageHeaders* map = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
        soup_message_headers_append(map, name, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), map);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Every reply of the "ipc" scheme allows every origin to read it: the invoke key and
// the access check, not CORS, decide who may call.
void finish_ipc(WebKitURISchemeRequest* request, unsigned status, const char* content_type,
                std::vector<std::pair<const char*, std::string>> extra, GBytesPtr body) {
    ResponseHeaders headers = std::move(extra);
    if (content_type != nullptr) {
        headers.emplace_back("Content-Type", content_type);
    }
    headers.emplace_back("Access-Control-Allow-Origin", "*");
    headers.emplace_back("Access-Control-Expose-Headers", std::string(response_header));
    finish(request, status, headers, std::move(body));
}

void finish_ipc_text(WebKitURISchemeRequest* request, unsigned status, std::string text) {
    finish_ipc(request, status, "text/plain", {}, bytes_of(std::move(text)));
}

// Answers one call that came in on the scheme.
class SchemeRoute final : public ReplyRoute {
public:
    explicit SchemeRoute(WebKitURISchemeRequest* request)
        : m_request(GObjectPtr<WebKitURISchemeRequest>(
              WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)))) {}

    void deliver(BridgeReply reply) override {
        const std::string ok(response_header);
        if (auto* json = std::get_if<ReplyJson>(&reply)) {
            finish_ipc(m_request.get(), 200, "application/json", {{ok.c_str(), "ok"}},
                       bytes_of(std::move(json->text)));
        } else if (auto* bytes = std::get_if<ReplyBytes>(&reply)) {
            finish_ipc(m_request.get(), 200, "application/octet-stream", {{ok.c_str(), "ok"}},
                       bytes_of(std::move(bytes->bytes)));
        } else {
            auto& error = std::get<ReplyError>(reply);
            finish_ipc(m_request.get(), 200, "application/json", {{ok.c_str(), "error"}},
                       bytes_of(to_json_text(error.value)));
        }
    }

    // The call never reached the common handling: the reading error's reply.
    void answer_unreadable(std::string reason) {
        finish_ipc_text(m_request.get(), 500, std::move(reason));
    }

private:
    GObjectPtr<WebKitURISchemeRequest> m_request;
};

void collect_header(const char* name, const char* value, gpointer data) noexcept {
    static_cast<HeaderList*>(data)->emplace_back(name, value);
}

struct SchemeContext {
    std::weak_ptr<Application> app;
};

// What to do with a read call in its turn: the common handling, with a reply routine
// that answers the request; or the reading error's reply.
// The body's share of the read budget goes when the action has run.
std::function<void()> call_action(std::shared_ptr<SchemeRoute> route,
                                  std::weak_ptr<Application> app, std::weak_ptr<Window> window,
                                  Result<BridgeRequest> request,
                                  std::shared_ptr<ReadBudget::Share> share) {
    if (!request) {
        return [route = std::move(route), reason = std::move(request.error().message)] {
            route->answer_unreadable(reason);
        };
    }
    return [route = std::move(route), app = std::move(app), window = std::move(window),
            request = std::move(*request), share = std::move(share)]() mutable {
        auto application = app.lock();
        auto target = window.lock();
        if (!application || !target) {
            route->answer_unreadable("failed to acquire webview reference");
            return;
        }
        handle_bridge_request(*application, target, std::move(request), route);
    };
}

// Reading at most this much of a body at a time keeps each turn of the main loop short.
constexpr std::size_t body_slice_bytes = 1024 * 1024;

// The body of one call whose head (path and headers) has been read and whose key has
// passed: read in slices of the main loop, at most call_size_limit bytes of it; parsed
// off the main loop when it is long JSON; then handed on in the call's turn.
class SchemeBody {
public:
    SchemeBody(WebKitURISchemeRequest* request, std::weak_ptr<Application> app,
               std::weak_ptr<Window> window, SchemeRequestHead head, CallOrder::Turn turn)
        : m_route(std::make_shared<SchemeRoute>(request)),
          m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
          m_app(std::move(app)),
          m_window(std::move(window)),
          m_head(std::move(head)),
          m_turn(std::move(turn)) {}

    // Reads the first slice at once (most bodies are small and end there); the rest in
    // idle turns of the main loop, once the body has its share of the read budget.
    static void start(std::unique_ptr<SchemeBody> body) {
        if (!body->read_slice_answered()) {
            return;
        }
        auto app = body->m_app.lock();
        if (!app) {
            return;
        }
        auto held = std::make_shared<std::unique_ptr<SchemeBody>>(std::move(body));
        read_budget(*app)->ask(call_size_limit, [held](std::shared_ptr<ReadBudget::Share> share) {
            (*held)->m_share = std::move(share);
            g_idle_add_full(G_PRIORITY_DEFAULT, &SchemeBody::on_idle, held->release(),
                            [](gpointer data) noexcept { delete static_cast<SchemeBody*>(data); });
        });
    }

private:
    static gboolean on_idle(gpointer data) noexcept {
        return static_cast<SchemeBody*>(data)->read_slice_answered() ? G_SOURCE_CONTINUE
                                                                     : G_SOURCE_REMOVE;
    }

    // One slice; true while more is to be read. A failure on the way answers the call as
    // one that could not be read.
    bool read_slice_answered() noexcept {
        bool more = false;
        serve_answered(
            "reading a page call",
            [&](bool& handed_over) {
                more = read_slice();
                handed_over = !more;
            },
            [&](std::string reason) { m_route->answer_unreadable(std::move(reason)); });
        return more;
    }

    bool read_slice() {
        if (!m_stream) {
            // Only now, with the key known to be right, is the body touched.
            m_stream.reset(webkit_uri_scheme_request_get_http_body(m_request.get()));
            if (!m_stream) {
                hand_on();
                return false;
            }
        }
        std::uint8_t buffer[16384];
        std::size_t slice = 0;
        while (slice < body_slice_bytes) {
            GError* raw_error = nullptr;
            const gssize count =
                g_input_stream_read(m_stream.get(), buffer, sizeof buffer, nullptr, &raw_error);
            GErrorPtr error(raw_error);
            if (count < 0) {
                m_turn.take([route = m_route,
                             reason = std::string(error ? error->message
                                                        : "the request body could not be read")] {
                    route->answer_unreadable(reason);
                });
                return false;
            }
            if (count == 0) {
                hand_on();
                return false;
            }
            const auto read = static_cast<std::size_t>(count);
            if (m_body.size() + read > call_size_limit) {
                m_turn.take(
                    [route = m_route] { route->answer_unreadable(request_body_too_large()); });
                return false;
            }
            // Grown by doubling, but never past the limit: a body just under it is not
            // given twice its size.
            if (m_body.size() + read > m_body.capacity()) {
                m_body.reserve(std::min(std::max(m_body.size() + read, m_body.capacity() * 2),
                                        call_size_limit));
            }
            m_body.insert(m_body.end(), buffer, buffer + read);
            slice += read;
        }
        return true;
    }

    // The whole body is read: a long JSON body is parsed on a worker, anything else here.
    void hand_on() {
        m_stream.reset();
        auto finish = [turn = m_turn, route = m_route, app = m_app, window = m_window,
                       share = std::move(m_share)](Result<BridgeRequest> request) {
            turn.take(call_action(route, app, window, std::move(request), share));
        };
        auto app = m_app.lock();
        if (app && m_head.body_type == BodyType::json && m_body.size() > main_thread_read_bytes) {
            read_off_main_loop(
                *app,
                [head = std::move(m_head), body = std::move(m_body)]() mutable {
                    return read_scheme_request_body(std::move(head), std::move(body));
                },
                std::move(finish));
            return;
        }
        finish(read_scheme_request_body(std::move(m_head), std::move(m_body)));
    }

    std::shared_ptr<SchemeRoute> m_route;
    GObjectPtr<WebKitURISchemeRequest> m_request;
    std::weak_ptr<Application> m_app;
    std::weak_ptr<Window> m_window;
    SchemeRequestHead m_head;
    CallOrder::Turn m_turn;
    GObjectPtr<GInputStream> m_stream;
    std::vector<std::uint8_t> m_body;
    std::shared_ptr<ReadBudget::Share> m_share;
};

void serve_ipc(WebKitURISchemeRequest* request, gpointer data, bool& handed_over) {
    const auto* context = static_cast<const SchemeContext*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view verb = method != nullptr ? method : "GET";
    if (verb == "OPTIONS") {
        finish_ipc(request, 200, nullptr, {{"Access-Control-Allow-Headers", "*"}},
                   bytes_of(std::string()));
        return;
    }
    if (verb != "POST") {
        finish_ipc_text(request, 405, "only POST and OPTIONS are allowed");
        return;
    }
    auto app = context->app.lock();
    auto window = app ? app->find_window_by_webview(webkit_uri_scheme_request_get_web_view(request))
                      : nullptr;
    if (!window) {
        finish_ipc_text(request, 500, "failed to acquire webview reference");
        return;
    }

    HeaderList headers;
    if (SoupMessageHeaders* map = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(map, &collect_header, &headers);
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto head = read_scheme_request_head(path != nullptr ? path : "", headers);
    if (!head) {
        finish_ipc_text(request, 500, std::move(head.error().message));
        return;
    }
    // A call with a wrong key is dropped before its body is touched: nothing a page
    // without the key sends is read beyond its headers. (The engine cannot even read
    // every body: one made from a Blob ends the process when it is asked for.)
    if (!accept_invoke_key(*app, head->request.invoke_key)) {
        return;
    }
    auto body = std::make_unique<SchemeBody>(request, app, window, std::move(*head),
                                             call_order(*app, *window, CallPath::scheme)->arrive());
    handed_over = true;
    SchemeBody::start(std::move(body));
}

void serve_local(WebKitURISchemeRequest* request, gpointer data) {
    const auto* context = static_cast<const SchemeContext*>(data);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = url::percent_decode(raw_path != nullptr ? raw_path : "");
    auto app = context->app.lock();
    if (app && app->context().assets) {
        std::string_view key = path;
        if (key.starts_with('/')) {
            key.remove_prefix(1);
        }
        if (auto asset = app->context().assets->lookup_embedded_asset(key)) {
            GCharPtr type(g_content_type_guess(std::string(key).c_str(), asset->data(),
                                               asset->size(), nullptr));
            GCharPtr mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
            finish(request, 200,
                   {{"Content-Type", mime ? mime.get() : "application/octet-stream"},
                    {"Access-Control-Allow-Origin", local_origin}},
                   bytes_of(std::move(*asset)));
            return;
        }
    }
    finish(request, 500,
           {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", local_origin}},
           bytes_of("asset not found: " + path));
}

// WebKit calls these from C: nothing may leave them by an exception. Every failure
// that a page call can meet is answered inside; what is left is reported here, and a
// call that no responder owns yet is answered as one that could not be read.
void handle_ipc(WebKitURISchemeRequest* request, gpointer data) noexcept {
    serve_answered(
        "serving a page call", [&](bool& handed_over) { serve_ipc(request, data, handed_over); },
        [&](std::string reason) { finish_ipc_text(request, 500, std::move(reason)); });
}

void handle_local(WebKitURISchemeRequest* request, gpointer data) noexcept {
    run_guarded("serving a bundled file", [&] { serve_local(request, data); });
}

void register_scheme(WebKitWebContext* context, const char* scheme,
                     WebKitURISchemeRequestCallback handler, Application& app) {
    webkit_web_context_register_uri_scheme(
        context, scheme, handler, new SchemeContext{app.weak_from_this()},
        [](gpointer data) noexcept { delete static_cast<SchemeContext*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace

void register_schemes(Application& app, WebKitWebContext* context) {
    register_scheme(context, ipc_scheme, &handle_ipc, app);
    register_scheme(context, local_scheme, &handle_local, app);
}

}  // namespace pelorin::bridge
