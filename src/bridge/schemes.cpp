#include "bridge/schemes.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/glib_ptr.h"
#include "base/report.h"
#include "bridge/answered_call.h"
#include "bridge/dispatch.h"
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

private:
    GObjectPtr<WebKitURISchemeRequest> m_request;
};

void collect_header(const char* name, const char* value, gpointer data) noexcept {
    static_cast<HeaderList*>(data)->emplace_back(name, value);
}

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
    std::vector<std::uint8_t> body;
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) {
        return body;
    }
    // The body of a fetch arrives whole in memory; reading it here does not block.
    std::uint8_t buffer[16384];
    while (true) {
        gssize count = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
        if (count <= 0) {
            break;
        }
        body.insert(body.end(), buffer, buffer + count);
    }
    return body;
}

struct SchemeContext {
    std::weak_ptr<Application> app;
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
    std::vector<std::uint8_t> body = read_body(request);
    auto bridge_request =
        read_scheme_request(SchemeRequestParts{path != nullptr ? path : "", headers, body});
    if (!bridge_request) {
        finish_ipc_text(request, 500, std::move(bridge_request.error().message));
        return;
    }
    auto responder = std::make_shared<BridgeResponder>(std::make_shared<SchemeRoute>(request));
    handed_over = true;
    handle_bridge_request(*app, window, std::move(*bridge_request), responder);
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
