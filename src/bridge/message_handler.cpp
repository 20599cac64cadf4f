#include "bridge/message_handler.h"

#include <jsc/jsc.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "access/command_key.h"
#include "base/glib_ptr.h"
#include "base/signal.h"
#include "bridge/call_order.h"
#include "bridge/channels.h"
#include "bridge/dispatch.h"
#include "bridge/read_budget.h"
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

// The first this many text units of a long message decide whether it is read at all:
// its key must come within them, and its callback ids, to be answered when it cannot
// be read. (The page's transport sends them first.)
constexpr double lead_units = 64.0 * 1024.0;

std::string key_not_in_lead() {
    return fmt::format(
        "missing field `__SHELL_INVOKE_KEY__` within the first {} characters of a "
        "long message",
        static_cast<std::size_t>(lead_units));
}

// The callback ids of a call whose key is right, when its message gave them.
struct KnownIds {
    bool known = false;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
};

// Decides on a message by its key alone, before anything else of it is read: a wrong key
// drops it (one line on standard error) and so does, in the first part of a long
// message, a missing one (a console error). Nothing when the message is dropped; else
// the ids to answer a failure with (none without the key: such a call is never
// answered). `whole`: the scanned text is the whole message, whose full reading then
// says what is wrong with it.
std::optional<KnownIds> admit_message(const Application& app, Window& window,
                                      const MessageLead& lead, bool whole) {
    if (lead.invoke_key) {
        if (!accept_invoke_key(app, *lead.invoke_key)) {
            return std::nullopt;
        }
        if (lead.callback && lead.error) {
            return KnownIds{true, *lead.callback, *lead.error};
        }
        return KnownIds();
    }
    if (whole) {
        return KnownIds();
    }
    window.evaluate_script(console_error_script(key_not_in_lead()));
    return std::nullopt;
}

// A call that cannot be read fails as a custom-scheme call would, with the reason as its
// error value; without ids, only a console error can tell.
void fail_message(Window& window, const KnownIds& ids, std::string_view reason) {
    if (ids.known) {
        window.evaluate_script(
            callback_script(ids.error, callback_value_expression(json_string_literal(reason))));
    } else {
        window.evaluate_script(console_error_script(reason));
    }
}

using Share = std::shared_ptr<ReadBudget::Share>;

// What to do with a read message in its turn. The share of the read budget goes when the
// action has run: the value is with the command then.
std::function<void()> message_action(std::weak_ptr<Application> app, std::weak_ptr<Window> window,
                                     std::optional<url::Url> page, std::size_t text_size,
                                     KnownIds ids, Share share, Result<HandlerMessage> read) {
    return [app = std::move(app), window = std::move(window), page = std::move(page), text_size,
            ids, share = std::move(share), read = std::move(read)]() mutable {
        auto application = app.lock();
        auto target = window.lock();
        if (!application || !target) {
            return;
        }
        if (!read) {
            fail_message(*target, ids, read.error().message);
            return;
        }
        auto& message = *read;
        bool may_use_channel =
            message.cmd != channel_fetch_command_key && !message.custom_protocol_ipc_blocked;
        auto route = std::make_shared<ScriptRoute>(bridge_state(*application), target,
                                                   target->webview_label(), message.callback,
                                                   message.error, may_use_channel);

        BridgeRequest request;
        request.command_key = std::move(message.cmd);
        request.callback = message.callback;
        request.error = message.error;
        request.body = std::move(message.payload);
        request.headers = std::move(message.headers);
        request.invoke_key = std::move(message.invoke_key);
        request.page = std::move(page);
        request.text_size = text_size;
        handle_bridge_request(*application, target, std::move(request), std::move(route));
    };
}

// Reads a message's whole text and hands it on in the message's turn: at once when
// short, on a worker when long.
void read_text(Application& app, CallOrder::Turn turn, std::weak_ptr<Window> window,
               std::optional<url::Url> page, std::string text, KnownIds ids, Share share) {
    auto finish = [turn = std::move(turn), app = app.weak_from_this(), window = std::move(window),
                   page = std::move(page), size = text.size(), ids,
                   share = std::move(share)](Result<HandlerMessage> read) mutable {
        turn.take(message_action(std::move(app), std::move(window), std::move(page), size, ids,
                                 std::move(share), std::move(read)));
    };
    if (text.size() <= main_thread_read_bytes) {
        finish(read_handler_message(text));
        return;
    }
    read_off_main_loop(
        app, [text = std::move(text)] { return read_handler_message(text); }, std::move(finish));
}

// Small functions run in the engine's context of the message values: a value's text,
// a text's length, and the end and the text of one slice of it. A slice never ends
// between the two halves of a surrogate pair, so that the slices, each turned into
// UTF-8 on its own, make the text's UTF-8.
class TextFunctions {
public:
    // The functions made in the context; nothing when the context would not make them.
    static std::shared_ptr<const TextFunctions> make(JSCContext* context) {
        auto made = std::make_shared<TextFunctions>();
        made->m_context.reset(JSC_CONTEXT(g_object_ref(context)));
        auto function = [context](const char* code) {
            GObjectPtr<JSCValue> value(jsc_context_evaluate(context, code, -1));
            return value && jsc_value_is_function(value.get()) ? std::move(value) : nullptr;
        };
        made->m_text = function("(function (value) { return String(value); })");
        made->m_length = function("(function (text) { return text.length; })");
        made->m_slice_end = function(
            "(function (text, start, count) {"
            "  let end = Math.min(start + count, text.length);"
            "  const last = end < text.length ? text.charCodeAt(end - 1) : 0;"
            "  if (last >= 0xD800 && last <= 0xDBFF && end - 1 > start) end -= 1;"
            "  return end; })");
        made->m_slice =
            function("(function (text, start, end) { return text.substring(start, end); })");
        if (!made->m_text || !made->m_length || !made->m_slice_end || !made->m_slice) {
            return nullptr;
        }
        return made;
    }

    JSCContext* context() const { return m_context.get(); }
    GObjectPtr<JSCValue> text(JSCValue* value) const { return call(m_text, value); }
    double length(JSCValue* text) const { return number(call(m_length, text)); }
    double slice_end(JSCValue* text, double start, double count) const {
        return number(call(m_slice_end, text, start, count));
    }
    GObjectPtr<JSCValue> slice(JSCValue* text, double start, double end) const {
        return call(m_slice, text, start, end);
    }

private:
    GObjectPtr<JSCValue> call(const GObjectPtr<JSCValue>& function, JSCValue* value) const {
        return checked(jsc_value_function_call(function.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
    }
    GObjectPtr<JSCValue> call(const GObjectPtr<JSCValue>& function, JSCValue* value, double first,
                              double second) const {
        return checked(jsc_value_function_call(function.get(), JSC_TYPE_VALUE, value, G_TYPE_DOUBLE,
                                               first, G_TYPE_DOUBLE, second, G_TYPE_NONE));
    }
    GObjectPtr<JSCValue> checked(JSCValue* result) const {
        if (jsc_context_get_exception(m_context.get()) != nullptr) {
            jsc_context_clear_exception(m_context.get());
        }
        return GObjectPtr<JSCValue>(result);
    }
    static double number(const GObjectPtr<JSCValue>& value) {
        return value ? jsc_value_to_double(value.get()) : 0;
    }

    GObjectPtr<JSCContext> m_context;
    GObjectPtr<JSCValue> m_text;
    GObjectPtr<JSCValue> m_length;
    GObjectPtr<JSCValue> m_slice_end;
    GObjectPtr<JSCValue> m_slice;
};

// The functions of the context the last message came from (the engine uses one).
struct TextFunctionsCache {
    JSCContext* context = nullptr;
    std::shared_ptr<const TextFunctions> functions;

    std::shared_ptr<const TextFunctions> for_context(JSCContext* value_context) {
        if (context != value_context) {
            context = value_context;
            functions = TextFunctions::make(value_context);
        }
        return functions;
    }
};

// Text units the engine turns into UTF-8 at a time, in one turn of the main loop.
constexpr double slice_units = 1024.0 * 1024.0;

// The text of a long message, turned into UTF-8 a slice per turn of the main loop: the
// whole at once would hold the loop for long. What comes after a NUL character is left
// out, as the engine's whole-text conversion leaves it.
class MessageSlices {
public:
    MessageSlices(Application& app, const std::shared_ptr<Window>& window,
                  std::shared_ptr<const TextFunctions> functions, JSCValue* value, double length,
                  CallOrder::Turn turn, KnownIds ids)
        : m_app(app.weak_from_this()),
          m_window(window),
          m_page(url::Url::parse(window->current_url())),
          m_functions(std::move(functions)),
          m_value(JSC_VALUE(g_object_ref(value))),
          m_length(length),
          m_turn(std::move(turn)),
          m_ids(ids) {}

    // Starts once the message has its share of the read budget.
    static void start(std::unique_ptr<MessageSlices> slices, Share share) {
        slices->m_share = std::move(share);
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) noexcept -> gboolean {
                auto* reader = static_cast<MessageSlices*>(data);
                return run_guarded("reading a page message", [reader] { return reader->step(); })
                           ? G_SOURCE_CONTINUE
                           : G_SOURCE_REMOVE;
            },
            slices.release(),
            [](gpointer data) noexcept { delete static_cast<MessageSlices*>(data); });
    }

private:
    // One slice; true while more is to be read.
    bool step() {
        auto app = m_app.lock();
        if (!app) {
            return false;
        }
        const double next = m_functions->slice_end(m_value.get(), m_next, slice_units);
        auto slice = m_functions->slice(m_value.get(), m_next, next);
        GBytesPtr bytes(slice ? jsc_value_to_string_as_bytes(slice.get()) : nullptr);
        gsize size = 0;
        const auto* data =
            bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
        const std::string_view part(data != nullptr ? data : "", size);
        const std::size_t nul = part.find('\0');
        m_text.append(part.substr(0, nul));
        if (m_text.size() > call_size_limit) {
            m_turn.take([window = m_window, ids = m_ids] {
                if (auto target = window.lock()) {
                    fail_message(*target, ids, message_too_large());
                }
            });
            return false;
        }
        m_next = next > m_next ? next : m_length;
        if (nul != std::string_view::npos || m_next >= m_length) {
            read_text(*app, m_turn, m_window, std::move(m_page), std::move(m_text), m_ids,
                      std::move(m_share));
            return false;
        }
        return true;
    }

    std::weak_ptr<Application> m_app;
    std::weak_ptr<Window> m_window;
    std::optional<url::Url> m_page;
    std::shared_ptr<const TextFunctions> m_functions;
    GObjectPtr<JSCValue> m_value;
    double m_length;
    double m_next = 0;
    std::string m_text;
    CallOrder::Turn m_turn;
    KnownIds m_ids;
    Share m_share;
};

// The UTF-8 of a text the engine holds, up to its first NUL character (where the
// engine's own conversion ends).
std::string utf8_of(JSCValue* text) {
    GBytesPtr bytes(text != nullptr ? jsc_value_to_string_as_bytes(text) : nullptr);
    gsize size = 0;
    const auto* data =
        bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    const std::string_view whole(data != nullptr ? data : "", size);
    return std::string(whole.substr(0, whole.find('\0')));
}

// One message as the engine hands it over. Its length is known before it is turned into
// UTF-8, which takes long for a long text: one that is too long is refused at once, and
// a long one is turned into UTF-8 a slice at a time.
void receive_message(Application& app, const std::shared_ptr<Window>& window,
                     TextFunctionsCache& cache, JSCValue* value) {
    auto functions = cache.for_context(jsc_value_get_context(value));
    auto text = functions ? functions->text(value) : nullptr;
    if (!text) {
        GCharPtr whole(jsc_value_to_string(value));
        handle_handler_message(app, window, whole ? std::string(whole.get()) : std::string());
        return;
    }
    const double length = functions->length(text.get());
    if (length <= static_cast<double>(main_thread_read_bytes)) {
        GCharPtr utf8(jsc_value_to_string(text.get()));
        handle_handler_message(app, window, utf8 ? std::string(utf8.get()) : std::string());
        return;
    }
    // A long message: its first part decides whether the rest is read at all.
    auto lead = functions->slice(text.get(), 0, functions->slice_end(text.get(), 0, lead_units));
    auto admitted = admit_message(app, *window, scan_message_lead(utf8_of(lead.get())), false);
    if (!admitted) {
        return;
    }
    // Every text unit takes at least one byte of UTF-8.
    if (length > static_cast<double>(call_size_limit)) {
        fail_message(*window, *admitted, message_too_large());
        return;
    }
    // Its place in the line now; its reading once it has its share of the budget: the
    // UTF-8 it may come to, at most the limit.
    auto slices = std::make_shared<std::unique_ptr<MessageSlices>>(std::make_unique<MessageSlices>(
        app, window, std::move(functions), text.get(), length,
        call_order(app, *window, CallPath::message_handler)->arrive(), *admitted));
    const auto bytes =
        static_cast<std::size_t>(std::min(length * 3, static_cast<double>(call_size_limit)));
    read_budget(app)->ask(bytes, [slices](Share share) {
        MessageSlices::start(std::move(*slices), std::move(share));
    });
}

}  // namespace

void handle_handler_message(Application& app, const std::shared_ptr<Window>& window,
                            std::string text) {
    const bool too_large = text.size() > call_size_limit;
    const std::string_view scanned =
        too_large ? std::string_view(text).substr(0, static_cast<std::size_t>(lead_units)) : text;
    auto admitted = admit_message(app, *window, scan_message_lead(scanned), !too_large);
    if (!admitted) {
        return;
    }
    if (too_large) {
        fail_message(*window, *admitted, message_too_large());
        return;
    }
    // The calling page is the one the web view shows when the message arrives.
    read_text(app, call_order(app, *window, CallPath::message_handler)->arrive(), window,
              url::Url::parse(window->current_url()), std::move(text), *admitted, nullptr);
}

void install_message_handler(Application& application, Window& window) {
    WebKitUserContentManager* manager = window.content_manager();
    webkit_user_content_manager_register_script_message_handler(manager, "ipc");
    std::weak_ptr<Application> weak_app = application.weak_from_this();
    std::weak_ptr<Window> weak_window = window.weak_from_this();
    auto functions = std::make_shared<TextFunctionsCache>();
    connect<void(WebKitUserContentManager*, WebKitJavascriptResult*)>(
        manager, "script-message-received::ipc",
        [weak_app, weak_window, functions](WebKitUserContentManager*,
                                           WebKitJavascriptResult* result) {
            auto app = weak_app.lock();
            auto target = weak_window.lock();
            if (!app || !target) {
                return;
            }
            receive_message(*app, target, *functions,
                            webkit_javascript_result_get_js_value(result));
        });
}

}  // namespace pelorin::bridge
