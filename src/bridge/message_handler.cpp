#include "bridge/message_handler.h"

#include <jsc/jsc.h>

#include "access/command_key.h"
#include "base/glib_ptr.h"
#include "base/signal.h"
#include "bridge/channels.h"
#include "bridge/dispatch.h"
#include "protocol/json_text.h"
#include "protocol/message_reader.h"
#include "protocol/reply_scripts.h"

namespace pelorin::bridge {

ScriptRoute::ScriptRoute(std::shared_ptr<BridgeState> state, std::weak_ptr<Window> window,
                         std::string webview_label, std::uint32_t callback, std::uint32_t error,
                         bool may_use_channel)
    : m_state(std::move(state)),
      m_window(std::move(window)),
      m_webview_label(std::move(webview_label)),
      m_callback(callback),
      m_error(error),
      m_may_use_channel(may_use_channel) {}

void ScriptRoute::deliver(BridgeReply reply) {
    auto window = m_window.lock();
    if (!window) {
        return;
    }
    if (auto* error = std::get_if<ReplyError>(&reply)) {
        window->evaluate_script(
            callback_script(m_error, callback_value_expression(to_json_text(error->value))));
        return;
    }
    if (auto* bytes = std::get_if<ReplyBytes>(&reply)) {
        if (m_may_use_channel) {
            send_channel_message(*m_state, window, m_webview_label, m_callback, std::nullopt,
                                 std::move(bytes->bytes));
        } else {
            window->evaluate_script(callback_script(
                m_callback, callback_value_expression(bytes_as_json_array(bytes->bytes))));
        }
        return;
    }
    auto& json = std::get<ReplyJson>(reply);
    bool structured = !json.text.empty() && (json.text.front() == '{' || json.text.front() == '[');
    if (structured && m_may_use_channel) {
        send_channel_message(*m_state, window, m_webview_label, m_callback, std::nullopt,
                             ChannelJson{std::move(json.text)});
        return;
    }
    window->evaluate_script(callback_script(m_callback, callback_value_expression(json.text)));
}

void handle_handler_message(Application& app, const std::shared_ptr<Window>& window,
                            std::string_view text) {
    auto message = read_handler_message(text);
    if (!message) {
        window->evaluate_script(console_error_script(message.error().message));
        return;
    }
    bool may_use_channel =
        message->cmd != channel_fetch_command_key && !message->custom_protocol_ipc_blocked;
    auto route = std::make_shared<ScriptRoute>(bridge_state(app), window, window->webview_label(),
                                               message->callback, message->error, may_use_channel);
    auto responder = std::make_shared<BridgeResponder>(std::move(route));

    BridgeRequest request;
    request.command_key = std::move(message->cmd);
    request.callback = message->callback;
    request.error = message->error;
    request.body = std::move(message->payload);
    request.headers = std::move(message->headers);
    request.invoke_key = std::move(message->invoke_key);
    request.page = url::Url::parse(window->current_url());
    handle_bridge_request(app, window, std::move(request), responder);
}

void install_message_handler(Application& application, Window& window) {
    WebKitUserContentManager* manager = window.content_manager();
    webkit_user_content_manager_register_script_message_handler(manager, "ipc");
    std::weak_ptr<Application> weak_app = application.weak_from_this();
    std::weak_ptr<Window> weak_window = window.weak_from_this();
    connect<void(WebKitUserContentManager*, WebKitJavascriptResult*)>(
        manager, "script-message-received::ipc",
        [weak_app, weak_window](WebKitUserContentManager*, WebKitJavascriptResult* result) {
            auto app = weak_app.lock();
            auto target = weak_window.lock();
            if (!app || !target) {
                return;
            }
            JSCValue* value = webkit_javascript_result_get_js_value(result);
            GCharPtr text(jsc_value_to_string(value));
            handle_handler_message(*app, target, text ? std::string_view(text.get()) : "");
        });
}

}  // namespace pelorin::bridge
