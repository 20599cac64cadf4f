/*
 * Builds an Application for bridge integration tests, grants it an extra "test" command set
 * handled by handle_test, opens a "main" webview window and loads a URL into it.
 * BridgeTestApp::start must succeed before load or run, since both use its app and window. The
 * remaining helpers drive the GLib default main context from the calling thread: spin_until and
 * spin_for turn it until a condition holds or time runs out, and run_in_page, load and xdotool all
 * wait through spin_until. Test commands keep their state in function-local statics and a global
 * counter that tests read back with "recorded" and slow_runs.
 */
#include "bridge_test_app.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <utility>

#include "access/access_policy.h"
#include "app/main_thread.h"
#include "base/signal.h"
#include "bridge/async_command.h"
#include "bridge/bridge.h"
#include "bridge/channels.h"
#include "command_args/args.h"
#include "commands/core_sets.h"
#include "config/embedded_context.h"
#include "launch/invoke_key.h"
#include "protocol/json_text.h"
#include "protocol/page_scripts.h"

namespace pelorin::testing {
namespace {

using Json = nlohmann::json;

// Commands of the set "test".
constexpr std::string_view test_commands[] = {"echo", "json_of_size", "bytes",   "slow",
                                              "fail", "throw",        "channel", "release",
                                              "noop", "async_bytes",  "record",  "recorded"};

// Grants the test commands as the program grants "plugin:app|name": to the local pages
// and to the web application's origin, in the window "main".
AccessPolicy policy_with_test_grants(const AccessPolicy& policy) {
    // AccessPolicy is built only from Tables, so every table of the given policy is copied over
    // and only allowed gains entries.
    AccessPolicy::Tables tables;
    tables.manifests = policy.manifests();
    tables.allowed = policy.allowed();
    tables.denied = policy.denied();
    tables.command_scopes = policy.command_scopes();
    tables.global_scopes = policy.global_scopes();
    // at throws std::out_of_range if the policy has no "plugin:app|name" entry; emplace leaves any
    // existing entry of the same name untouched.
    const auto& template_grants = policy.allowed().at("plugin:app|name");
    for (std::string_view command : test_commands) {
        tables.allowed.emplace("plugin:test|" + std::string(command), template_grants);
    }
    return AccessPolicy(std::move(tables));
}

// JSON text of exactly `size` bytes: an array holding one string, or an object.
std::string json_of_size(std::size_t size, bool object) {
    // Example: size 10 as an array gives a filler of 6 and the text ["aaaaaa"], 10 bytes. A size
    // below the overhead gives the bare {"a":""} or [""], which is longer than asked.
    std::size_t overhead = object ? 8 : 4;  // {"a":""} or [""]
    std::string filler(size > overhead ? size - overhead : 0, 'a');
    return object ? "{\"a\":\"" + filler + "\"}" : "[\"" + filler + "\"]";
}

std::vector<std::uint8_t> bytes_of_size(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Byte i is (i * 7) mod 256, so 0, 7, 14, … and at i = 37 the value 259 wraps to 3; tests
        // can recompute the pattern to check content, not just length.
        bytes[i] = static_cast<std::uint8_t>((i * 7) & 0xFF);
    }
    return bytes;
}

// Counts "slow" calls that passed argument checks, incremented before the task is queued; atomic
// so slow_runs can read it from any thread.
std::atomic<std::size_t> g_slow_runs{0};

// Channels a test asked the shell to keep until "release".
std::vector<std::shared_ptr<bridge::PageChannel>>& held_channels() {
    // Holding the shared pointers keeps each channel alive after the "channel" command has
    // answered.
    static std::vector<std::shared_ptr<bridge::PageChannel>> held;
    return held;
}

// The "n" of every "record" call since the last "recorded", in the order they ran.
std::vector<Json>& recorded_calls() {
    static std::vector<Json> recorded;
    return recorded;
}

// Returns false for a name outside the set; every name it knows is answered here, handed to a task
// that answers later, or throws ("throw").
bool handle_test(Application& app, Invocation& call) {
    Responder& reply = *call.responder;
    commands::CommandArgs args(call);
    const std::string& command = call.command;
    if (command == "noop") {
        reply.resolve(nullptr);
    } else if (command == "echo") {
        // A raw body is sent back as bytes; otherwise the parsed args and headers come back as
        // JSON.
        if (call.raw_body) {
            reply.resolve_bytes(*call.raw_body);
        } else {
            reply.resolve(Json{{"args", call.args}, {"headers", call.headers}});
        }
    } else if (command == "json_of_size") {
        auto size = args.required<std::uint32_t>("size");
        auto object = args.optional<bool>("object");
        // Both arguments are parsed before either is checked, and a bad size is reported ahead of
        // a bad object; an absent object means false.
        if (!size || !object) {
            reply.reject_text(!size ? size.error().message : object.error().message);
        } else {
            reply.resolve_json(json_of_size(*size, object->value_or(false)));
        }
    } else if (command == "bytes" || command == "async_bytes") {
        auto size = args.required<std::uint32_t>("size");
        if (!size) {
            reply.reject_text(size.error().message);
        } else if (command == "bytes") {
            reply.resolve_bytes(bytes_of_size(*size));
        } else {
            // The task captures only call.responder and the size, not the Invocation, and answers
            // after handle_test has already returned true.
            app.tasks().spawn([responder = call.responder, n = *size] {
                responder->resolve_bytes(bytes_of_size(n));
            });
        }
    } else if (command == "slow") {
        auto ms = args.required<std::uint32_t>("ms");
        if (!ms) {
            reply.reject_text(ms.error().message);
            return true;
        }
        g_slow_runs.fetch_add(1);
        // The "throw" argument makes the task throw after its sleep, so tests can see how
        // run_as_task reports an exception raised off the main thread.
        bridge::run_as_task(app, call, [ms = *ms](Invocation& task) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            if (task.args.value("throw", false)) {
                throw std::runtime_error("thrown on a worker thread");
            }
            task.responder->resolve(Json("slow done"));
        });
    } else if (command == "fail") {
        // Rejects with the caller's "error" value as given, or with the string "failed" when it is
        // absent.
        reply.reject(call.args.value("error", Json("failed")));
    } else if (command == "throw") {
        // The exception leaves handle_test, so tests see how the dispatcher handles a throwing
        // handler.
        throw std::runtime_error("thrown by the command");
    } else if (command == "channel") {
        // {channel, messages: [{json: size} | {bytes: size}], hold: bool, thread: bool}
        auto reference = args.required<commands::ChannelReference>("channel");
        auto messages = args.required<Json>("messages");
        if (!reference || !messages) {
            reply.reject_text(!reference ? reference.error().message : messages.error().message);
            return true;
        }
        // The channel is opened for the calling page from the id in the reference; a failure
        // rejects the call without sending anything.
        auto channel = bridge::open_page_channel(app, call.caller,
                                                 bridge::format_channel_reference(reference->id));
        if (!channel) {
            reply.reject_text(channel.error().message);
            return true;
        }
        // The lambda copies the channel pointer and the message list so it can run on a worker
        // after this call returns. A message with "json" sends a JSON array of that many bytes;
        // any other message is read as a byte count.
        auto send_all = [channel = *channel, list = *messages] {
            for (const Json& message : list) {
                if (message.contains("json")) {
                    channel->send(bridge::ChannelJson{
                        json_of_size(message["json"].get<std::size_t>(), false)});
                } else {
                    channel->send(bytes_of_size(message["bytes"].get<std::size_t>()));
                }
            }
        };
        // With "thread" set, "hold" is ignored and the lambda's copy of the channel is dropped on
        // the worker when it ends.
        if (call.args.value("thread", false)) {
            // Sent, and let go of, on a worker thread.
            app.tasks().spawn(std::move(send_all));
        } else {
            send_all();
            if (call.args.value("hold", false)) {
                held_channels().push_back(*channel);
            }
        }
        // Resolves at once, even while a worker may still be sending.
        reply.resolve(nullptr);
    } else if (command == "record") {
        // A call without "n" records null.
        recorded_calls().push_back(call.args.value("n", Json()));
        reply.resolve(nullptr);
    } else if (command == "recorded") {
        // std::exchange hands back the list and leaves it empty, so each "recorded" reports only
        // calls since the previous one.
        reply.resolve(Json(std::exchange(recorded_calls(), {})));
    } else if (command == "release") {
        // Drops the held references; a channel is destroyed here unless something else still holds
        // it.
        held_channels().clear();
        reply.resolve(nullptr);
    } else {
        return false;
    }
    return true;
}

// Plays hostile code in a frame of another origin: given the run's key by the top page,
// it calls "plugin:app|name" over the scheme and reports what it got.
constexpr std::string_view foreign_frame_script = R"(
if (window !== window.top && location.hostname === 'other.pelorin.test') {
  window.addEventListener('message', async (event) => {
    const response = await fetch('ipc://localhost/plugin%3Aapp%7Cname', {method: 'POST',
        headers: {'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2',
                  'Shell-Invoke-Key': event.data}, body: '{}'});
    window.top.postMessage({status: response.status, response: response.headers.get('Shell-Response'),
                            body: await response.text()}, '*');
  });
}
)";

// Injected into every frame at document start; the script itself keeps to subframes on
// other.pelorin.test. It is added to the window's content manager, so it applies to every later
// load in that window.
void add_foreign_frame_script(Window& window) {
    WebKitUserScript* script = webkit_user_script_new(
        std::string(foreign_frame_script).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(window.content_manager(), script);
    webkit_user_script_unref(script);
}

// Shared through a shared_ptr with the signal lambdas in load.
struct LoadWait {
    bool started = false;
    bool finished = false;
    bool failed = false;
};

}  // namespace

std::size_t slow_runs() { return g_slow_runs.load(); }

std::string app_url() {
    const char* url = std::getenv("PELORIN_APP_URL");
    // An unset or empty PELORIN_APP_URL falls back to the default URL.
    return url != nullptr && *url != '\0' ? url : "https://app.pelorin.nl";
}

std::string other_url() { return "https://other.pelorin.test"; }

// args is taken by value so data() yields the mutable char* that argv needs. Returns false if
// spawning fails, the child runs past 10 seconds, or it ends with a non-zero status.
bool xdotool(std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string program = "xdotool";
    argv.push_back(program.data());
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    GPid pid = 0;
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                       nullptr, &pid, nullptr)) {
        return false;
    }
    // -1 marks "not yet ended"; G_SPAWN_DO_NOT_REAP_CHILD lets the child watch collect the status.
    int status = -1;
    guint watch = g_child_watch_add(
        pid,
        [](GPid child, gint code, gpointer data) {
            *static_cast<int*>(data) = code;
            g_spawn_close_pid(child);
        },
        &status);
    bool ended = spin_until([&] { return status != -1; }, std::chrono::seconds(10));
    if (!ended) {
        // On timeout the watch is removed so its callback cannot later write to status after this
        // frame is gone.
        g_source_remove(watch);
    }
    return ended && status == 0;
}

// done is checked before the deadline, so a condition met exactly at the deadline still returns
// true; with a zero timeout the result is just done(). Each pass blocks for one iteration of the
// default context.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Wake at least every 10 ms so that the deadline is seen.
        bool fired = false;
        guint tick = g_timeout_add(
            10,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &fired);
        g_main_context_iteration(nullptr, TRUE);
        if (!fired) {
            // A timer that did not fire is removed, so it cannot later write to a fired variable
            // that no longer exists.
            g_source_remove(tick);
        }
    }
    return true;
}

void spin_for(std::chrono::milliseconds duration) {
    // The condition never holds, so this turns the main context until the duration has passed.
    spin_until([] { return false; }, duration);
}

std::unique_ptr<BridgeTestApp> BridgeTestApp::start(const std::string& url) {
    // Marks the calling thread as the main thread first; start returns nullptr on any failure: no
    // display, no key, a failed setup, window or load.
    mark_main_thread();
    if (!gtk_init_check(nullptr, nullptr)) {
        return nullptr;
    }
    EmbeddedContext context = build_embedded_context(AssetTables{});
    // The policy is replaced before the Application is built from the context.
    context.access_policy = policy_with_test_grants(context.access_policy);
    auto key = generate_invoke_key();
    if (!key) {
        return nullptr;
    }
    auto fixture = std::make_unique<BridgeTestApp>();
    // The same invoke key goes to the Application and into the transport script.
    fixture->app = std::make_shared<Application>(std::move(context), *key,
                                                 bridge::prepare_transport_script(*key),
                                                 std::vector<std::string>{"bridge-test"});
    Application& app = *fixture->app;
    bridge::install_bridge(app);
    for (Plugin& set : commands::make_core_command_sets(app)) {
        app.plugins().register_plugin(std::move(set));
    }
    app.plugins().register_plugin(bridge::make_channel_command_set(app));
    app.plugins().register_plugin(
        Plugin{.name = "test", .handler = &handle_test, .setup = {}, .page_script = {}});
    // The program registers the opener with its link-click script; it has no command
    // that any grant allows.
    app.plugins().register_plugin(
        Plugin{.name = "opener",
               .handler = {},
               .setup = {},
               .page_script = PageScript{std::string(bridge::opener_link_click_script()), true}});
    // Runs after every set is registered.
    if (!app.plugins().run_setups(app)) {
        return nullptr;
    }
    WebviewWindowOptions options;
    options.label = "main";
    options.url = "about:blank";
    options.title = "bridge test";
    auto window = app.create_webview_window(std::move(options));
    if (!window) {
        return nullptr;
    }
    fixture->window = *window;
    // Added before the URL is loaded, so its frames get the script.
    add_foreign_frame_script(**window);
    WebKitSettings* settings = webkit_web_view_get_settings((*window)->webview());
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    if (!fixture->load(url)) {
        return nullptr;
    }
    return fixture;
}

bool BridgeTestApp::load(const std::string& url, std::chrono::milliseconds timeout) {
    auto wait = std::make_shared<LoadWait>();
    WebKitWebView* webview = window->webview();
    // A load still under way (the window's blank first page) must end first: its
    // finish would otherwise be taken for this one's, and this load would cancel it.
    spin_until([webview] { return !webkit_web_view_is_loading(webview); }, timeout);
    gulong changed = connect<void(WebKitWebView*, WebKitLoadEvent)>(
        webview, "load-changed", [wait](WebKitWebView*, WebKitLoadEvent event) {
            // finished counts only after a start seen during this wait, so a late finish from an
            // earlier load is not taken for this one.
            if (event == WEBKIT_LOAD_STARTED) {
                wait->started = true;
            } else if (event == WEBKIT_LOAD_FINISHED && wait->started) {
                wait->finished = true;
            }
        });
    gulong failed = connect<gboolean(WebKitWebView*, WebKitLoadEvent, gchar*, GError*)>(
        webview, "load-failed",
        [wait](WebKitWebView*, WebKitLoadEvent, gchar*, GError*) -> gboolean {
            wait->failed = true;
            // FALSE lets other handlers of load-failed run too. done alone can be true after a
            // failure, hence the extra check on failed.
            return FALSE;
        });
    webkit_web_view_load_uri(webview, url.c_str());
    bool done = spin_until([&] { return wait->finished; }, timeout);
    g_signal_handler_disconnect(webview, changed);
    g_signal_handler_disconnect(webview, failed);
    return done && !wait->failed;
}

namespace {

struct CallWait {
    bool done = false;
    Json result;
};

// data is a heap copy of the waiter's shared pointer, deleted here, which keeps CallWait alive
// even after run_in_page has timed out. An exception gives {"exception": message}; undefined gives
// null; invalid JSON gives a discarded value, since parse is told not to throw.
void on_called(GObject* source, GAsyncResult* result, gpointer data) {
    auto* wait = static_cast<std::shared_ptr<CallWait>*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (value == nullptr) {
        (*wait)->result = Json{{"exception", error != nullptr ? error->message : "unknown"}};
        g_clear_error(&error);
    } else {
        char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        (*wait)->result = json != nullptr ? Json::parse(json, nullptr, false) : Json();
        g_free(json);
        g_object_unref(value);
    }
    (*wait)->done = true;
    delete wait;
}

}  // namespace

Json run_in_page(WebKitWebView* webview, const std::string& body,
                 std::chrono::milliseconds timeout) {
    auto wait = std::make_shared<CallWait>();
    // body is the body of an async function called with no arguments, so it can await and return.
    webkit_web_view_call_async_javascript_function(
        webview, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        &on_called, new std::shared_ptr<CallWait>(wait));
    // After a timeout the callback still runs later and writes into the CallWait its own reference
    // keeps alive.
    if (!spin_until([&] { return wait->done; }, timeout)) {
        return Json{{"exception", "timed out"}};
    }
    return wait->result;
}

Json BridgeTestApp::run(const std::string& body, std::chrono::milliseconds timeout) {
    // The prelude gives body the names S, settle, sleep and KEY.
    return run_in_page(window->webview(), page_prelude(*app) + body, timeout);
}

std::string page_prelude(const Application& app) {
    return "const S = window.__SHELL_INTERNALS__;\n"
           "const settle = (p) => Promise.resolve(p).then((ok) => ({ok}), (error) => ({error}));\n"
           "const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));\n"
           "const KEY = " +
           bridge::json_string_literal(app.invoke_key()) + ";\n";
}

// Returns the last mapped popup toplevel whose child is a GtkMenu, or nullptr; g_list_free frees
// only the list, not the widgets.
GtkWidget* open_context_menu() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = toplevels; l != nullptr; l = l->next) {
        GtkWidget* top = GTK_WIDGET(l->data);
        if (gtk_window_get_window_type(GTK_WINDOW(top)) != GTK_WINDOW_POPUP ||
            !gtk_widget_get_mapped(top)) {
            continue;
        }
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(top));
        if (child != nullptr && GTK_IS_MENU(child)) {
            found = child;
        }
    }
    g_list_free(toplevels);
    return found;
}

}  // namespace pelorin::testing
