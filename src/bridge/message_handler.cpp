#include "bridge/message_handler.h"

#include <jsc/jsc.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "access/command_key.h"
#include "base/glib_ptr.h"
#include "base/signal.h"
#include "bridge/call_order.h"
#include "bridge/channels.h"
#include "bridge/dispatch.h"
#include "protocol/json_text.h"
#include "protocol/message_reader.h"
#include "protocol/reply_scripts.h"
#include "protocol/wire_text.h"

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

namespace {

// A message whose invoke key is there and wrong.
struct WrongKey {
    std::string received;
};
using ReadMessage = std::variant<HandlerMessage, WrongKey>;

// The key first, from a scan that builds nothing: a message with a wrong one is dropped
// unread. Otherwise the whole message; its reading error goes to the page's console.
Result<ReadMessage> read_message(std::string_view text, std::string_view run_key) {
    if (auto key = scan_invoke_key(text); key && !keys_equal(run_key, *key)) {
        return WrongKey{std::move(*key)};
    }
    auto message = read_handler_message(text);
    if (!message) {
        return std::unexpected(message.error());
    }
    return std::move(*message);
}

// What to do with a read message in its turn.
std::function<void()> message_action(std::weak_ptr<Application> app, std::weak_ptr<Window> window,
                                     std::optional<url::Url> page, Result<ReadMessage> read) {
    return [app = std::move(app), window = std::move(window), page = std::move(page),
            read = std::move(read)]() mutable {
        auto application = app.lock();
        auto target = window.lock();
        if (!application || !target) {
            return;
        }
        if (!read) {
            target->evaluate_script(console_error_script(read.error().message));
            return;
        }
        if (auto* wrong = std::get_if<WrongKey>(&*read)) {
            (void)accept_invoke_key(*application, wrong->received);  // writes its line
            return;
        }
        auto& message = std::get<HandlerMessage>(*read);
        bool may_use_channel =
            message.cmd != channel_fetch_command_key && !message.custom_protocol_ipc_blocked;
        auto route = std::make_shared<ScriptRoute>(bridge_state(*application), target,
                                                   target->webview_label(), message.callback,
                                                   message.error, may_use_channel);
        auto responder = std::make_shared<BridgeResponder>(std::move(route));

        BridgeRequest request;
        request.command_key = std::move(message.cmd);
        request.callback = message.callback;
        request.error = message.error;
        request.body = std::move(message.payload);
        request.headers = std::move(message.headers);
        request.invoke_key = std::move(message.invoke_key);
        request.page = std::move(page);
        handle_bridge_request(*application, target, std::move(request), responder);
    };
}

}  // namespace

void handle_handler_message(Application& app, const std::shared_ptr<Window>& window,
                            std::shared_ptr<const MessageText> text) {
    if (text->size > call_size_limit) {
        window->evaluate_script(console_error_script(message_too_large(text->size)));
        return;
    }
    // The calling page is the one the web view shows when the message arrives.
    auto page = url::Url::parse(window->current_url());
    auto finish = [turn = call_order(app, *window)->arrive(), app = app.weak_from_this(),
                   window = std::weak_ptr<Window>(window),
                   page = std::move(page)](Result<ReadMessage> read) mutable {
        turn.take(
            message_action(std::move(app), std::move(window), std::move(page), std::move(read)));
    };
    auto view = [](const MessageText& message) {
        return std::string_view(message.text ? message.text.get() : "", message.size);
    };
    if (text->size <= main_thread_read_bytes) {
        finish(read_message(view(*text), app.invoke_key()));
        return;
    }
    read_off_main_loop(
        app, [text, view, key = app.invoke_key()] { return read_message(view(*text), key); },
        std::move(finish));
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
            auto message = std::make_shared<MessageText>();
            message->text.reset(jsc_value_to_string(value));
            message->size = message->text ? std::strlen(message->text.get()) : 0;
            handle_handler_message(*app, target, std::move(message));
        });
}

}  // namespace pelorin::bridge
