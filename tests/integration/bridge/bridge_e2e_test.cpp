// The page bridge end to end: a real WebKitGTK web view under Xvfb, pages of the local
// HTTPS test web application, calls through the "ipc" scheme and the script message
// handler, events and channels.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/main_thread.h"
#include "base/signal.h"
#include "bridge/bridge_state.h"
#include "bridge/channels.h"
#include "drag_source.h"
#include "page_test.h"
#include "protocol/json_text.h"
#include "protocol/reply_scripts.h"

namespace pelorin::testing {
namespace {

using Json = nlohmann::json;

using Bridge = PageTest;

// ---------------------------------------------------------------------------------
// Calls and refusals

TEST_F(Bridge, GrantedCallsResolveAndOthersRejectWithTheirText) {
    // One case of the table: the command name as the page passes it, its arguments as JavaScript
    // source text spliced into the script (not as JSON), and the settled outcome the page must
    // report.
    struct Row {
        std::string_view command;
        std::string_view args;
        Json expected;
    };
    // The first six rows are granted commands and must resolve. The others separate the refusals
    // by their text. A name outside the grants gets the ACL text, including a differently cased
    // "Name", a camel-case "registerListener" and a name with no "|" part. A granted name with no
    // command behind it gets "not found", and an unknown plugin gets "plugin … not found". The
    // test plugin's rows check that a command's own error value, a thrown failure and an argument
    // type mismatch each reach the page unchanged.
    const std::array rows{
        Row{"plugin:app|name", "{}", Json{{"ok", "Pelorin"}}},
        Row{"plugin:app|version", "{}", Json{{"ok", "0.1.1"}}},
        Row{"plugin:app|identifier", "{}", Json{{"ok", "app.pelorin.desktop"}}},
        Row{"plugin:app|shell_version", "{}", Json{{"ok", "1.0.0"}}},
        Row{"plugin:app|bundle_type", "{}", Json{{"ok", nullptr}}},
        Row{"plugin:app|supports_multiple_windows", "{}", Json{{"ok", true}}},
        Row{"plugin:opener|open_url", "{url: 'https://example.org/'}",
            Json{{"error", "Command plugin:opener|open_url not allowed by ACL"}}},
        Row{"plugin:app|register_listener", "{event: 'back-button', handler: '__CHANNEL__:1'}",
            Json{{"error", "Command register_listener not found"}}},
        Row{"plugin:app|registerListener", "{}",
            Json{{"error", "Command plugin:app|registerListener not allowed by ACL"}}},
        Row{"plugin:app|Name", "{}", Json{{"error", "Command plugin:app|Name not allowed by ACL"}}},
        Row{"plugin:app", "{}", Json{{"error", "Command plugin:app not allowed by ACL"}}},
        Row{"whoami", "{}", Json{{"error", "Command whoami not allowed by ACL"}}},
        Row{"plugin:deep-link|get_current", "{}", Json{{"error", "plugin deep-link not found"}}},
        Row{"plugin:__SHELL_CHANNEL__|fetchx", "{}",
            Json{{"error", "Command plugin:__SHELL_CHANNEL__|fetchx not allowed by ACL"}}},
        Row{"plugin:test|fail", "{error: {code: 7}}", Json{{"error", {{"code", 7}}}}},
        Row{"plugin:test|throw", "{}", Json{{"error", "thrown by the command"}}},
        Row{"plugin:test|json_of_size", "{size: 'x'}",
            Json{{"error",
                  "invalid args `size` for command `json_of_size`: invalid type: "
                  "string \"x\", expected u32"}}},
    };
    // Each row runs in the same loaded page, so a row must leave nothing behind that changes the
    // next row's answer.
    for (const Row& row : rows) {
        // The trace names the failing command in gtest's output, since all rows share one EXPECT.
        SCOPED_TRACE(row.command);
        Json result = run("return await settle(S.invoke(" + quoted(row.command) + ", " +
                          std::string(row.args) + "));");
        // As the expected values show, the settled result is an object with exactly one key: "ok"
        // for a resolved call or "error" for a rejected one.
        EXPECT_EQ(result, row.expected);
    }
}

// The channel fetch is reached without any grant, and its two errors show that it checks the
// header before the lookup. An id with nothing parked under it gives "data not found". No
// Shell-Channel-Id header at all stops the call earlier with "missing channel id header".
TEST_F(Bridge, TheChannelFetchNeedsNoGrantButItsData) {
    Json result = run(R"(
        return await settle(S.invoke('plugin:__SHELL_CHANNEL__|fetch', null,
                                     {headers: {'Shell-Channel-Id': '999'}}));)");
    // 999 stands for an id under which no data was ever queued, so only the lookup can fail.
    EXPECT_EQ(result, (Json{{"error", "data not found"}}));
    result = run("return await settle(S.invoke('plugin:__SHELL_CHANNEL__|fetch', null));");
    EXPECT_EQ(result, (Json{{"error", "missing channel id header"}}));
}

// Grants are per origin: a page served from the other origin is refused a command the app's own
// page may run. Its channel fetch still gets past the ACL and fails only at the data lookup.
TEST_F(Bridge, APageOfAnotherOriginIsRefusedEverythingButTheFetch) {
    // ASSERT rather than EXPECT, because the calls below would otherwise run in the app's own page
    // and pass for the wrong reason.
    ASSERT_TRUE(g_fixture->load(other_url() + "/index.html"));
    Json result = run("return await settle(S.invoke('plugin:app|name'));");
    EXPECT_EQ(result, (Json{{"error", "Command plugin:app|name not allowed by ACL"}}));
    result = run(R"(
        return await settle(S.invoke('plugin:__SHELL_CHANNEL__|fetch', null,
                                     {headers: {'Shell-Channel-Id': '1'}}));)");
    // "data not found" rather than an ACL text proves that the fetch passed the permission check
    // for this origin.
    EXPECT_EQ(result, (Json{{"error", "data not found"}}));
}

// A frame of another origin that has learnt the key still cannot run a command: the
// scheme request carries the frame's own origin, which no grant covers.
TEST_F(Bridge, AFrameOfAnotherOriginIsRefusedEvenWithTheKey) {
    // The other-origin page in the frame receives KEY by postMessage and sends back what its own
    // call got. The race turns a frame that never answers into 'no answer' after 5 seconds,
    // instead of a hung test.
    Json result = run(R"(
        const frame = document.createElement('iframe');
        frame.src = ')" +
                      other_url() + R"(/index.html';
        const answer = new Promise((resolve) => window.addEventListener('message', (e) => resolve(e.data)));
        await new Promise((resolve) => { frame.onload = resolve; document.body.append(frame); });
        frame.contentWindow.postMessage(KEY, '*');
        return await Promise.race([answer, sleep(5000).then(() => 'no answer')]);)");
    // The frame reports the raw scheme reply. The transport answered with status 200 and
    // Shell-Response "error", and the refusal text comes JSON-encoded, hence the escaped quotes
    // inside the body string.
    EXPECT_EQ(result, (Json{{"status", 200},
                            {"response", "error"},
                            {"body", "\"Command plugin:app|name not allowed by ACL\""}}));
}

// The frame loads a same-origin page with a changed address. The bridge globals must be present
// and locked in the top window and absent from the frame, so the frame's values are read after its
// load event.
TEST_F(Bridge, TheInitialisationScriptsAreInPlaceInTheTopFrameOnly) {
    Json result = run(R"(
        const frame = document.createElement('iframe');
        frame.src = location.href + '&frame';
        await new Promise((resolve) => { frame.onload = resolve; document.body.append(frame); });
        return {
          isShell: window.isShell,
          metadata: S.metadata,
          pattern: S.__SHELL_PATTERN__,
          patternFrozen: Object.isFrozen(S.__SHELL_PATTERN__),
          ipcFrozen: Object.isFrozen(S.ipc),
          windowIpcFrozen: Object.isFrozen(window.ipc),
          path: S.plugins.path,
          unregisterListener: typeof window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener,
          dispatcher: typeof window.__internal_unstable_listeners_function_id__,
          fileSrc: S.convertFileSrc('/tmp/a b.png'),
          fileSrcProtocol: S.convertFileSrc('x', 'stream'),
          members: ['postMessage', 'invoke', 'transformCallback', 'unregisterCallback',
                    'runCallback', 'callbacks'].map((m) => typeof S[m]),
          invokeReadOnly: Object.getOwnPropertyDescriptor(S, 'invoke').writable,
          frameHasBridge: frame.contentWindow.__SHELL_INTERNALS__ !== undefined,
          frameIsShell: frame.contentWindow.isShell === true,
        };)");
    // Frozen pattern and ipc objects cannot be changed by the page. Even so, invoke's property
    // descriptor stays writable, which is the reason "invokeReadOnly" is false. convertFileSrc
    // percent-encodes the whole path, slashes included, and defaults to the asset protocol. A
    // second argument replaces that protocol. "callbacks" is the only member that is an object
    // rather than a function.
    EXPECT_EQ(result, Json::parse(R"({
        "isShell": true,
        "metadata": {"currentWindow": {"label": "main"},
                     "currentWebview": {"windowLabel": "main", "label": "main"}},
        "pattern": {"pattern": "brownfield"}, "patternFrozen": true, "ipcFrozen": true,
        "windowIpcFrozen": true,
        "path": {"sep": "/", "delimiter": ":"},
        "unregisterListener": "function", "dispatcher": "function",
        "fileSrc": "asset://localhost/%2Ftmp%2Fa%20b.png", "fileSrcProtocol": "stream://localhost/x",
        "members": ["function", "function", "function", "function", "function", "object"],
        "invokeReadOnly": false,
        "frameHasBridge": false, "frameIsShell": false})"));
}

// ---------------------------------------------------------------------------------
// The custom scheme on the wire

// One POST as the page's transport would send it, with changes.
std::string raw_fetch(std::string_view command, std::string_view headers, std::string_view body,
                      std::string_view method = "POST") {
    // The script merges the caller's header overrides, given as a JavaScript object literal, over
    // the transport's usual headers, then deletes any header whose value is null. A row can thus
    // drop a header by naming it with null. A body of undefined is left out of the request, so GET
    // rows send none. The reply is read as a byte array when its type is application/octet-stream
    // and as text otherwise, next to the status and the Shell-Response header.
    return R"(
        const headers = Object.assign({'Content-Type': 'application/json', 'Shell-Callback': '12',
                                       'Shell-Error': '13', 'Shell-Invoke-Key': KEY}, )" +
           std::string(headers) + R"();
        for (const [name, value] of Object.entries(headers)) {
          if (value === null) delete headers[name];
        }
        const init = {method: )" +
           quoted(method) + R"(, headers};
        const body = )" +
           std::string(body) + R"(;
        if (body !== undefined) init.body = body;
        const response = await fetch('ipc://localhost/' + encodeURIComponent()" +
           quoted(command) + R"(), init);
        const type = response.headers.get('Content-Type');
        const data = type === 'application/octet-stream'
            ? Array.from(new Uint8Array(await response.arrayBuffer())) : await response.text();
        return {status: response.status, response: response.headers.get('Shell-Response'),
                type, body: data};)";
}

// Each row is one request built by raw_fetch, and the reply's status, Shell-Response, Content-Type
// and body are compared whole.
TEST_F(Bridge, TheSchemeAnswersEachRequestAsTheReplyTableSays) {
    // name labels the row and also picks the method. headers and body are JavaScript source
    // spliced into raw_fetch's script.
    struct Row {
        std::string_view name;
        std::string_view command;
        std::string_view headers;
        std::string_view body;
        Json expected;
    };
    // Two kinds of failure show in the table. A command that ran or was refused still gets status
    // 200 with Shell-Response "ok" or "error". A request the transport cannot read gets 500
    // text/plain with no Shell-Response header, and a GET gets 405. The callback id must be a
    // decimal that fits in 32 bits: "+12" is accepted, while "12a", "" and 4294967296 (2^32, one
    // past the largest u32) are all rejected with the same text.
    const std::array rows{
        Row{"a JSON call", "plugin:test|echo", "{}", "'{\"a\":1}'",
            Json{{"status", 200},
                 {"response", "ok"},
                 {"type", "application/json"},
                 {"body", R"({"args":{"a":1},"headers":)"}}},
        Row{"an empty JSON body is {}", "plugin:test|echo", "{}", "''",
            Json{{"status", 200},
                 {"response", "ok"},
                 {"type", "application/json"},
                 {"body", R"({"args":{},"headers":)"}}},
        Row{"a plus-signed callback id", "plugin:app|name", "{'Shell-Callback': '+12'}", "'{}'",
            Json{{"status", 200},
                 {"response", "ok"},
                 {"type", "application/json"},
                 {"body", "\"Pelorin\""}}},
        Row{"bytes answered with bytes", "plugin:test|echo",
            "{'Content-Type': 'application/octet-stream'}", "new Uint8Array([1, 2, 255])",
            Json{{"status", 200},
                 {"response", "ok"},
                 {"type", "application/octet-stream"},
                 {"body", {1, 2, 255}}}},
        Row{"a refusal", "plugin:opener|open_url", "{}", "'{}'",
            Json{{"status", 200},
                 {"response", "error"},
                 {"type", "application/json"},
                 {"body", "\"Command plugin:opener|open_url not allowed by ACL\""}}},
        Row{"no invoke key", "plugin:app|name", "{'Shell-Invoke-Key': null}", "'{}'",
            Json{{"status", 500},
                 {"response", nullptr},
                 {"type", "text/plain"},
                 {"body", "missing Shell-Invoke-Key header"}}},
        Row{"callback 12a", "plugin:app|name", "{'Shell-Callback': '12a'}", "'{}'",
            Json{{"status", 500},
                 {"response", nullptr},
                 {"type", "text/plain"},
                 {"body", "Shell callback header value must be a numeric string"}}},
        Row{"empty callback", "plugin:app|name", "{'Shell-Callback': ''}", "'{}'",
            Json{{"status", 500},
                 {"response", nullptr},
                 {"type", "text/plain"},
                 {"body", "Shell callback header value must be a numeric string"}}},
        Row{"callback 2^32", "plugin:app|name", "{'Shell-Callback': '4294967296'}", "'{}'",
            Json{{"status", 500},
                 {"response", nullptr},
                 {"type", "text/plain"},
                 {"body", "Shell callback header value must be a numeric string"}}},
        Row{"no error id", "plugin:app|name", "{'Shell-Error': null}", "'{}'",
            Json{{"status", 500},
                 {"response", nullptr},
                 {"type", "text/plain"},
                 {"body", "missing Shell-Error header"}}},
        Row{"a text body", "plugin:app|name", "{'Content-Type': 'text/plain'}", "'hello'",
            Json{{"status", 500},
                 {"response", nullptr},
                 {"type", "text/plain"},
                 {"body", "content type text/plain is not implemented"}}},
        Row{"invalid JSON", "plugin:app|name", "{}", "'{\"a\":'",
            Json{{"status", 500},
                 {"response", nullptr},
                 {"type", "text/plain"},
                 {"body",
                  "[json.exception.parse_error.101] parse error: "
                  "syntax error while parsing value - unexpected end of input; "
                  "expected '[', '{', or a literal"}}},
        Row{"GET", "plugin:app|name", "{}", "undefined",
            Json{{"status", 405},
                 {"response", nullptr},
                 {"type", "text/plain"},
                 {"body", "only POST and OPTIONS are allowed"}}},
    };
    // SCOPED_TRACE uses the row's name, so a failing row can be told apart in the shared loop.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the row named exactly "GET" sends a GET, and every other row posts.
        Json result =
            run(raw_fetch(row.command, row.headers, row.body, row.name == "GET" ? "GET" : "POST"));
        // A copy is taken so that the row table, which is const, stays as written across
        // iterations.
        Json expected = row.expected;
        // The echo's headers depend on the engine; compare the start of the body only.
        if (result.contains("body") && result["body"].is_string() && expected["body"].is_string() &&
            std::string_view(expected["body"].get_ref<const std::string&>())
                .ends_with("\"headers\":")) {
            // Worked example: the first row's expected body {"args":{"a":1},"headers": is 26
            // characters, so only the reply's first 26 characters are kept. The engine-dependent
            // header map after them is dropped.
            std::string body = result["body"];
            // The cut applies only when the expected body ends in "headers":. Byte-array bodies
            // and full-text bodies are compared whole.
            result["body"] = body.substr(0, expected["body"].get<std::string>().size());
        }
        EXPECT_EQ(result, expected);
    }
}

// The page's own call, its request spoilt on the way out: the 500 text reaches the
// promise as its rejection (the transport routes by its own ids, not the reply's). The
// shell reads the ids before the body, and the success id before the error id.
TEST_F(Bridge, AnUnreadableRequestRejectsTheCallWithTheReason) {
    // One case: spoil runs inside a fetch wrapper with a Headers object named headers and a
    // mutable body already in scope, and may change either. expected is the rejection text the
    // call must end with.
    struct Row {
        std::string_view name;
        std::string_view spoil;  // page code changing `headers` (a Headers) and `body`
        std::string_view expected;
    };
    // The rows pin down the order of the checks. With both ids gone, only the success id is named.
    // A bad success id wins over a missing error id. A missing error id wins over a broken body.
    // An unknown content type is reported on its own when the ids are sound. The parse error
    // quoted is the JSON library's own text for '{'.
    constexpr std::array rows{
        Row{"an unknown content type", "headers.set('Content-Type', 'text/x-odd');",
            "content type text/x-odd is not implemented"},
        Row{"both ids missing", "headers.delete('Shell-Callback'); headers.delete('Shell-Error');",
            "missing Shell-Callback header"},
        Row{"a bad success id and no error id",
            "headers.set('Shell-Callback', 'x'); headers.delete('Shell-Error');",
            "Shell callback header value must be a numeric string"},
        Row{"no error id and a broken body", "headers.delete('Shell-Error'); body = '{';",
            "missing Shell-Error header"},
        Row{"a broken body", "body = '{';",
            "[json.exception.parse_error.101] parse error: syntax error "
            "while parsing object key - unexpected end of input; expected string literal"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The wrapper restores the real fetch before forwarding. Only the invoke's first request
        // is spoilt, and any later fetch the page makes goes out untouched.
        Json result = run(R"(
            const real = window.fetch;
            window.fetch = (url, init) => {
              const headers = new Headers(init.headers);
              let body = init.body;
              )" + std::string(row.spoil) +
                          R"(
              window.fetch = real;
              return real(url, {...init, headers, body});
            };
            return await settle(S.invoke('plugin:app|name'));)");
        // A 500 reply rejects the page's promise with its text, as shown by each row settling to
        // {"error": expected}.
        EXPECT_EQ(result, (Json{{"error", row.expected}}));
    }
}

// An OPTIONS request to a command address gets 200 and an empty body. The %3A and %7C in the
// address are the encoded ":" and "|", so plugin:app|name is named but must not run.
TEST_F(Bridge, PreflightRequestsAreAnsweredWithoutAnyCommand) {
    Json result = run(R"(
        const response = await fetch('ipc://localhost/plugin%3Aapp%7Cname', {method: 'OPTIONS'});
        return {status: response.status, body: await response.text()};)");
    EXPECT_EQ(result, (Json{{"status", 200}, {"body", ""}}));
}

// The headers a call passes in its options reach the command's echo with lower-cased names. The
// bridge's own headers are set after the page's, so a page-supplied shell-callback is overwritten.
// The Origin the command sees is the app's own origin.
TEST_F(Bridge, TheCallsOwnHeadersReachTheCommandAndTheBridgesWin) {
    Json result = run(R"(
        return await S.invoke('plugin:test|echo', {}, {headers: {'X-Extra': 'yes',
                                                                 'shell-callback': '1'}});)");
    // ASSERT first: if the call failed, result is an error object and the lookups below would make
    // misleading failures.
    ASSERT_TRUE(result.contains("headers")) << result;
    EXPECT_EQ(result["headers"]["x-extra"], "yes");
    // The page's "1" must not survive: the bridge's own callback id replaces it.
    EXPECT_NE(result["headers"]["shell-callback"], "1") << "the page's own id header is set over";
    // The shell forwards the page's real origin, which must equal app_url() exactly, with no path.
    EXPECT_EQ(result["headers"]["origin"], app_url());
}

// Captures what the process writes to its standard error while alive.
class StderrCapture {
public:
    // stderr is flushed before the redirect, so that text buffered earlier goes to the real stream
    // and not into the capture. dup keeps a copy of descriptor 2 for restoring it. dup2 then
    // points descriptor 2 at the file, which catches writes from any thread or library that uses
    // the descriptor. The file is opened "w+" and so starts empty on each capture.
    StderrCapture() {
        std::fflush(stderr);
        m_path = ::testing::TempDir() + "bridge-stderr.txt";
        m_file = std::fopen(m_path.c_str(), "w+");
        m_saved = ::dup(2);
        ::dup2(::fileno(m_file), 2);
    }
    // The destructor restores descriptor 2 when text() was never called. A test that fails early
    // thus leaves stderr working for the tests after it.
    ~StderrCapture() { restore(); }
    // restore() runs first, so that every buffered byte is in the file and descriptor 2 is back
    // before the file is read. A fresh ifstream then reads the whole file from its start.
    std::string text() {
        restore();
        std::ifstream in(m_path);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

private:
    // m_saved doubles as the "still redirected" flag, which makes restore idempotent: text() and
    // the destructor may both call it. The order is flush, put descriptor 2 back, close the saved
    // copy, and only then close the capture file.
    void restore() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
            std::fclose(m_file);
        }
    }
    // The capture file's path under gtest's temporary directory. Each StderrCapture reuses the
    // same name.
    std::string m_path;
    // Stream on the capture file. Its descriptor is what descriptor 2 points at while the capture
    // is active.
    FILE* m_file = nullptr;
    // Duplicate of the original descriptor 2, or -1 once restored.
    int m_saved = -1;
};

// A wrong key is sent by both paths. The scheme request is never answered, so it is still
// 'pending' after 1.5 s. The handler's callback never runs. Each attempt writes exactly one stderr
// line with the expected key redacted. The received key's newline is printed as \x0A so that it
// cannot split the line, and the real key appears nowhere in the output.
TEST_F(Bridge, AWrongKeyGetsNoAnswerAndOneLineWithoutTheRunsKey) {
    StderrCapture capture;
    Json result = run(R"(
        const scheme = fetch('ipc://localhost/plugin%3Aapp%7Cname', {method: 'POST',
            headers: {'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2',
                      'Shell-Invoke-Key': 'wrong-key'}, body: '{}'})
            .then(() => 'answered', (e) => 'failed: ' + e);
        const handlerCallback = S.transformCallback(() => { window.handlerAnswered = true; }, true);
        window.ipc.postMessage(JSON.stringify({cmd: 'plugin:app|name', callback: handlerCallback,
            error: handlerCallback, payload: {}, __SHELL_INVOKE_KEY__: 'other\nwrong'}));
        const scheme_state = await Promise.race([scheme, sleep(1500).then(() => 'pending')]);
        return {scheme: scheme_state, handler: window.handlerAnswered === true};)");
    // The main loop gets another 200 ms before the capture is read, so lines written by late work
    // land in the file.
    spin_for(std::chrono::milliseconds(200));
    std::string text = capture.text();
    EXPECT_EQ(result, (Json{{"scheme", "pending"}, {"handler", false}}));
    EXPECT_EQ(text,
              "__SHELL_INVOKE_KEY__ expected <redacted> but received wrong-key\n"
              "__SHELL_INVOKE_KEY__ expected <redacted> but received other\\x0Awrong\n");
    // The run's real invoke key must not appear anywhere in what was written, not only in the two
    // lines checked above.
    EXPECT_EQ(text.find(app().invoke_key()), std::string::npos);
}

// ---------------------------------------------------------------------------------
// Bodies the engine cannot read, and calls too large to read

// The engine ends the program when asked for a request body made from a Blob. The page
// sends such a body to the scheme as its bytes (a fetch), or not at all (a FormData
// holding one, which the engine cannot read in the page either, and an XMLHttpRequest,
// which cannot wait for the bytes); the program answers and lives.
TEST_F(Bridge, ABlobBodyFromThePageReachesTheShellAsItsBytes) {
    // Every body made from a Blob must reach the echo as its bytes: from this realm or a frame's
    // realm, as a File, or inside a Request. The expected arrays are the character codes, for
    // example "xy" as [120, 121]. A FormData holding a Blob fails in the page, and a Blob sent by
    // XMLHttpRequest is refused at send. The text form reaches the shell and gets 500, with its
    // random boundary replaced by B for comparison. The two "changing" cases show that the address
    // and the body are each read once, and that the first reading is what goes. A last invoke
    // proves the program is still serving calls.
    Json result = run(R"(
        const url = 'ipc://localhost/' + encodeURIComponent('plugin:test|echo');
        const headers = {'Content-Type': 'application/octet-stream', 'Shell-Callback': '1',
                         'Shell-Error': '2', 'Shell-Invoke-Key': KEY};
        const read = async (response) => {
          const type = response.headers.get('Content-Type');
          return {status: response.status, body: type === 'application/octet-stream'
              ? Array.from(new Uint8Array(await response.arrayBuffer())) : await response.text()};
        };
        const post = (body) => fetch(url, {method: 'POST', headers, body}).then(read);
        const frame = document.createElement('iframe');
        document.body.appendChild(frame);
        const {'Content-Type': _, ...formHeaders} = headers;
        const form = (value) => {
          const data = new FormData();
          data.append('a', value);
          return fetch(url, {method: 'POST', headers: formHeaders, body: data})
              .then(read, (failure) => failure.name);
        };
        const textForm = await form('q');
        let xhr;
        try {
          const request = new XMLHttpRequest();
          request.open('POST', url);
          request.send(new Blob(['x']));
          xhr = 'sent';
        } catch (failure) {
          xhr = failure.name;
        }
        return {
          blob: await post(new Blob(['xy'])),
          file: await post(new File(['z'], 'z.txt')),
          otherFrame: await post(new frame.contentWindow.Blob(['f'])),
          request: await fetch(new Request(url, {method: 'POST', headers, body: new Blob(['r'])}))
              .then(read),
          textForm: [textForm.status, textForm.body.replace(/boundary=[^ ]*/, 'boundary=B')],
          blobForm: await form(new Blob(['q'])),
          xhr,
          // A Request's own Blob body, with options that give no other.
          requestNull: await fetch(new Request(url, {method: 'POST', headers, body: new Blob(['n'])}),
                                   {body: null}).then(read),
          // An address whose text changes once read: the fetch goes where it was looked at.
          changingUrl: await (() => {
            const address = new URL('https://localhost:1/');
            let reads = 0;
            address.toString = () => (reads++ === 0 ? 'https://localhost:1/' : url);
            return fetch(address, {method: 'POST', headers, body: new Blob(['u'])})
                .then(read, (failure) => 'failed after ' + reads + ' read');
          })(),
          // A body getter that gives a text, then a Blob: the text is what goes.
          changingBody: await (() => {
            let reads = 0;
            const init = {method: 'POST', headers,
                          get body() { return reads++ === 0 ? 'tx' : new Blob(['g']); }};
            return fetch(url, init).then(read);
          })(),
          after: await S.invoke('plugin:app|name'),
        };)");
    // "requestNull" gets [110] ("n"): a null body in the second argument keeps the Request's own
    // Blob. "changingUrl" fails after one read, because the first text of the address, localhost
    // port 1, is where the fetch went. "changingBody" sends the getter's first value 'tx' as [116,
    // 120].
    EXPECT_EQ(result, Json::parse(R"({
        "requestNull": {"status": 200, "body": [110]},
        "changingUrl": "failed after 1 read",
        "changingBody": {"status": 200, "body": [116, 120]},
        "blob": {"status": 200, "body": [120, 121]},
        "file": {"status": 200, "body": [122]},
        "otherFrame": {"status": 200, "body": [102]},
        "request": {"status": 200, "body": [114]},
        "textForm": [500, "content type multipart/form-data; boundary=B is not implemented"],
        "blobForm": "InvalidStateError",
        "xhr": "NotSupportedError",
        "after": "Pelorin"})"));
}

// Frames get none of the page's scripts, so their bodies reach the shell as the frame
// made them. Without the key the shell never asks for the body: the call is answered
// from its headers or dropped.
TEST_F(Bridge, ABlobBodyWithoutTheKeyIsNeverRead) {
    // A frame's own fetch passes through none of the page's scripts. Blob, File and FormData
    // bodies sent with no key or a wrong key must therefore be turned away from their headers
    // alone. No key gets a 500 answer. A wrong key gets no answer and one stderr line. The
    // sandboxed frame's opaque origin makes its Origin header "null", which the shell rejects as
    // not a URL before it looks at the key. The four posts and the sandbox exchange all run at
    // once.
    StderrCapture capture;
    Json result = run(R"(
        const url = 'ipc://localhost/' + encodeURIComponent('plugin:app|name');
        const outcome = (sent) => Promise.race([
            sent.then(async (r) => [r.status, await r.text()], (e) => 'failed: ' + e),
            sleep(1500).then(() => 'no answer')]);
        const headersWith = (key) => Object.assign(
            {'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2'},
            key === null ? {} : {'Shell-Invoke-Key': key});
        // A frame of this origin: its own fetch, and an Origin the shell can read.
        const frame = document.createElement('iframe');
        document.body.appendChild(frame);
        const own = frame.contentWindow;
        const form = new own.FormData();
        form.append('a', new own.File(['{}'], 'a.json'));
        const post = (key, body) => outcome(own.fetch(url, {method: 'POST', headers: headersWith(key), body}));
        // A sandboxed frame: an opaque origin, whose Origin header reads "null".
        const sandboxed = document.createElement('iframe');
        sandboxed.sandbox = 'allow-scripts';
        sandboxed.srcdoc = `<script>
          window.addEventListener('message', async (event) => {
            const results = [];
            for (const headers of event.data) {
              const response = await fetch('${url}', {method: 'POST', headers, body: new Blob(['{}'])});
              results.push([response.status, await response.text()]);
            }
            parent.postMessage(results, '*');
          });
        </script>`;
        const loaded = new Promise((resolve) => sandboxed.onload = resolve);
        document.body.appendChild(sandboxed);
        await loaded;
        const fromSandbox = new Promise((resolve) => window.addEventListener('message',
            (event) => resolve(event.data), {once: true}));
        sandboxed.contentWindow.postMessage([headersWith(null), headersWith('wrong-blob')], '*');
        const [noKey, wrongKey, wrongFile, wrongForm, sandbox] = await Promise.all([
            post(null, new own.Blob(['{}'])), post('wrong-blob', new own.Blob(['{}'])),
            post('wrong-file', new own.File(['{}'], 'a.json')), post('wrong-form', form),
            fromSandbox]);
        return {noKey, wrongKey, wrongFile, wrongForm, sandbox,
                after: await S.invoke('plugin:app|name')};)");
    // The main loop gets 200 ms more, so the three wrong-key lines are written before the capture
    // is read.
    spin_for(std::chrono::milliseconds(200));
    // The sandbox's two requests differ: without a key the key check answers first, while with a
    // wrong key the Origin check answers. "after" shows the app's own calls still work once all of
    // this has been refused.
    EXPECT_EQ(result, Json::parse(R"({
        "noKey": [500, "missing Shell-Invoke-Key header"],
        "wrongKey": "no answer", "wrongFile": "no answer", "wrongForm": "no answer",
        "sandbox": [[500, "missing Shell-Invoke-Key header"],
                    [500, "Origin header is not a valid URL"]],
        "after": "Pelorin"})"));
    // Reading the capture also restores stderr, so whatever the test writes after this goes to the
    // console again.
    std::string text = capture.text();
    // Each wrong key must have produced its own line ending right after the key. Key-less requests
    // produce no such line.
    for (std::string_view key : {"wrong-blob", "wrong-file", "wrong-form"}) {
        EXPECT_NE(text.find("but received " + std::string(key) + "\n"), std::string::npos) << text;
    }
}

// A long message is turned into UTF-8 a slice at a time; a character of two UTF-16
// units across the end of a slice arrives whole.
TEST_F(Bridge, ALongMessageArrivesWholeAcrossItsSlices) {
    // The padding is chosen so that the high surrogate of U+1F600 sits at index 1048575, the last
    // UTF-16 unit of the first 1 MiB slice. Worked example: if the unpadded message had it at
    // index 300, xs = 1048576 - 1 - 300 = 1048275, and that many extra 'x' characters move it to
    // 1048575. The ok and error ids are the same in both message() calls, so the text before the
    // padding is the same length in both. customProtocolIpcBlocked true keeps the answer off the
    // channel path.
    Json result = run(R"(
        // The message's text, with the character's first unit the last of the first slice.
        const message = (callback, error, xs) => JSON.stringify({__SHELL_INVOKE_KEY__: KEY,
            cmd: 'plugin:test|echo', callback, error,
            payload: {text: 'x'.repeat(xs) + '\u{1F600}' + 'y'.repeat(1000)},
            options: {customProtocolIpcBlocked: true}});
        let text;
        const answer = await new Promise((resolve, reject) => {
          const ok = S.transformCallback(resolve, true);
          const error = S.transformCallback(reject, true);
          const xs = 1024 * 1024 - 1 - message(ok, error, 0).indexOf('\uD83D');
          text = message(ok, error, xs);
          window.ipc.postMessage(text);
        });
        const sent = JSON.parse(text).payload.text;
        return {same: answer.args.text === sent, at: text.indexOf('\uD83D')};)");
    // "same" proves the emoji arrived whole. "at" proves the case really straddled the slice
    // boundary, rather than passing for a message that never crossed it.
    EXPECT_EQ(result, (Json{{"same", true}, {"at", 1024 * 1024 - 1}}));
}

// A long call is read off the main loop; the calls after it still reach the commands
// after it, on either path.
TEST_F(Bridge, CallsReachTheCommandsInTheOrderTheyWereSentWhenOneIsLong) {
    // Calls 1 and 3 carry 2 MiB of padding and are read off the main loop, while 2 and 4 are
    // small. All four are sent before any is awaited, so a short call could overtake a long one if
    // order were not kept. The same is then done on the message handler path. The expected lists
    // show each 'recorded' call returning the numbers noted since the previous one and starting
    // afresh: the first call clears older records, and the second holds only 1 to 4.
    Json result = run(R"(
        await S.invoke('plugin:test|recorded');
        const pad = 'x'.repeat(2 * 1024 * 1024);
        await Promise.all([S.invoke('plugin:test|record', {n: 1, pad}),
                           S.invoke('plugin:test|record', {n: 2}),
                           S.invoke('plugin:test|record', {n: 3, pad}),
                           S.invoke('plugin:test|record', {n: 4})]);
        const scheme = await S.invoke('plugin:test|recorded');
        const post = (n, padding) => new Promise((resolve, reject) => {
          window.ipc.postMessage(JSON.stringify({__SHELL_INVOKE_KEY__: KEY,
              cmd: 'plugin:test|record', callback: S.transformCallback(resolve, true),
              error: S.transformCallback(reject, true), payload: {n, pad: padding},
              options: {customProtocolIpcBlocked: true}}));
        });
        await Promise.all([post(5, pad), post(6), post(7, pad), post(8)]);
        return {scheme, handler: await S.invoke('plugin:test|recorded')};)");
    // Both paths must keep send order despite the long calls.
    EXPECT_EQ(result, Json::parse(R"({"scheme": [1, 2, 3, 4], "handler": [5, 6, 7, 8]})"));
}

// ---------------------------------------------------------------------------------
// The message handler

// Makes every ipc:// fetch of the page fail, counting the attempts.
constexpr std::string_view break_scheme = R"(
    window.schemeAttempts = [];
    const realFetch = window.fetch;
    window.fetch = (input, init) => {
      if (String(input).startsWith('ipc:')) {
        window.schemeAttempts.push(String(input));
        return Promise.reject(new TypeError('blocked for the test'));
      }
      return realFetch(input, init);
    };
)";

// The first call's scheme fetch is rejected, and it and the next four calls still settle correctly
// through the handler. The attempt count stays at 1, so the page never tries the scheme again. On
// that path a binary argument arrives as an array of numbers, with an empty header map. After a
// real load the fetch spy sees exactly one request for a call, so the scheme is in use again.
TEST_F(Bridge, AFailedSchemeFetchSwitchesThePageToTheMessageHandlerForGood) {
    Json result = run(std::string(break_scheme) + R"(
        const first = await settle(S.invoke('plugin:app|name'));
        const attemptsAfterFirst = window.schemeAttempts.length;
        const second = await settle(S.invoke('plugin:app|version'));
        const refused = await settle(S.invoke('plugin:opener|open_url', {url: 'https://x.org'}));
        const bytes = await settle(S.invoke('plugin:test|echo', new Uint8Array([5, 6])));
        const body = await settle(S.invoke('plugin:test|echo', {a: [1]}));
        return {first, second, refused, bytes, body: body.ok.args,
                attemptsAfterFirst, attempts: window.schemeAttempts.length};)");
    // On the message handler path a binary payload travels inside the JSON message, as
    // an array of numbers.
    EXPECT_EQ(result, Json::parse(R"({
        "first": {"ok": "Pelorin"}, "second": {"ok": "0.1.1"},
        "refused": {"error": "Command plugin:opener|open_url not allowed by ACL"},
        "bytes": {"ok": {"args": [5, 6], "headers": {}}}, "body": {"a": [1]},
        "attemptsAfterFirst": 1, "attempts": 1})"));

    // A reload gives the page the scheme back.
    ASSERT_TRUE(g_fixture->load(app_url() + "/index.html?after-reload"));
    // A counting wrapper on the new page's fetch: one call must make exactly one fetch, the scheme
    // request, with no fallback.
    result = run(R"(
        let attempts = 0;
        const realFetch = window.fetch;
        window.fetch = (input, init) => { attempts += 1; return realFetch(input, init); };
        const name = await S.invoke('plugin:app|name');
        return {name, attempts};)");
    EXPECT_EQ(result, (Json{{"name", "Pelorin"}, {"attempts", 1}}));
}

// A message handler payload that is not a valid call object must end as a console error, without
// throwing into the page or answering a callback. Each of the two bad messages gives exactly one
// error.
TEST_F(Bridge, ABadHandlerMessageOnlyWritesAConsoleError) {
    // console.error is wrapped to record each call's first argument, and the wait gives the
    // handler 300 ms to report both messages before the original is restored.
    Json result = run(R"(
        const errors = [];
        const realError = console.error;
        console.error = (...args) => { errors.push(String(args[0])); realError(...args); };
        window.ipc.postMessage('{"cmd": 1}');
        window.ipc.postMessage('not json');
        await sleep(300);
        console.error = realError;
        return errors;)");
    ASSERT_TRUE(result.is_array()) << result;
    ASSERT_EQ(result.size(), 2u) << result;
    // A cmd that is a number fails the type check with the deserialiser's text.
    EXPECT_EQ(result[0], "invalid type: integer `1`, expected a string");
    // A text that is not JSON fails in the JSON library's parser. Only the start of its message is
    // fixed.
    EXPECT_TRUE(result[1].get<std::string>().starts_with("[json.exception.parse_error")) << result;
}

// A call beyond a limit fails alike by either way, with the same error text: a body or
// message above the size limit, a value that would take too much memory, one nested too
// deep, a string with a lone surrogate. A value at the depth limit goes by both.
TEST_F(Bridge, ACallBeyondALimitFailsAlikeByEitherWay) {
    // deep(n) builds n nested objects, for example deep(2) = {"a":{}}, and depth() counts them
    // back from the echo. The six payloads are, in order: 32 MiB of 'a', which is over the
    // 33554432-byte limit once wrapped as JSON; 1.5 million empty objects, over the 128 MiB memory
    // estimate; 128 levels, allowed; 129 levels, over; a lone high surrogate; and 17 Mi copies of
    // 'é'. The last is 17 Mi characters but 34 MiB as UTF-8, over the byte limit.
    const std::string calls = R"(
        const deep = (levels) => JSON.parse('{"a":'.repeat(levels - 1) + '{}' + '}'.repeat(levels - 1));
        const depth = (value) => { let n = 0; while (value && typeof value === 'object') { value = value.a; n += 1; } return n; };
        const outcome = async (payload) => {
          const answer = await settle(S.invoke('plugin:test|echo', payload));
          return answer.ok !== undefined ? {ok: depth(answer.ok.args)} : answer;
        };
        const results = [];
        for (const payload of [{s: 'a'.repeat(32 * 1024 * 1024)},
                               {list: Array(1500000).fill({})},
                               deep(128), deep(129), {s: 'x\ud800'},
                               {s: '\u00e9'.repeat(17 * 1024 * 1024)}]) {
          results.push(await outcome(payload));
        }
        return results;)";
    // The same payloads go once by the scheme.
    Json scheme = run(calls);
    // Then again with the scheme broken, so every call takes the handler path. The two result
    // arrays must be identical.
    Json handler = run(std::string(break_scheme) + calls);
    // 33554432 bytes is 32 MiB.
    const std::string too_large = "request body is larger than the limit of 33554432 bytes";
    ASSERT_TRUE(scheme.is_array() && scheme.size() == 6) << scheme;
    EXPECT_EQ(scheme[0], (Json{{"error", too_large}}));
    EXPECT_EQ(scheme[1],
              (Json{{"error",
                     "JSON value too large: it would take more than 134217728 bytes of memory"}}));
    // Exactly 128 levels is the deepest value that passes.
    EXPECT_EQ(scheme[2], (Json{{"ok", 128}}));
    EXPECT_EQ(scheme[3], (Json{{"error", "recursion limit exceeded"}}));
    EXPECT_EQ(scheme[4]["error"],
              "[json.exception.parse_error.101] parse error: syntax error while parsing value - "
              "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last "
              "read: '\"x\\ud800\"'")
        << scheme[4];
    // Two-byte characters: within the limit in characters, not in bytes.
    EXPECT_EQ(scheme[5], (Json{{"error", too_large}}));
    EXPECT_EQ(handler, scheme);
    // After six oversized calls the bridge must still answer an ordinary one.
    EXPECT_EQ(run("return await S.invoke('plugin:app|name');"), "Pelorin");
}

// A long message is judged by its first part: without the key there, or with a wrong
// one, it is dropped before the rest is read, and its command never runs.
TEST_F(Bridge, ALongMessageWithoutTheKeyInItsFirstPartIsDropped) {
    // A message over the long-message size is judged by its first 65536 characters before the rest
    // is read. Object.assign keeps insertion order and JSON.stringify follows it. In the first
    // post the key therefore comes after 1 MiB of padding, outside that window, and the message
    // fails as missing its key. In the second post the key is early but wrong, so the message is
    // dropped with a stderr line. Neither post runs the command or answers a callback.
    StderrCapture capture;
    // slow_runs() counts the slow command's runs, so its value before and after shows whether
    // either post reached the command.
    const std::size_t runs = slow_runs();
    Json result = run(R"(
        const errors = [];
        const realError = console.error;
        console.error = (...args) => { errors.push(String(args[0])); realError(...args); };
        const answers = [];
        const post = (message) => window.ipc.postMessage(JSON.stringify(Object.assign({
            cmd: 'plugin:test|slow', callback: S.transformCallback(() => answers.push('ok'), true),
            error: S.transformCallback((e) => answers.push(e), true)}, message)));
        const pad = 'p'.repeat(1024 * 1024);
        post({payload: {ms: 1, pad}, __SHELL_INVOKE_KEY__: KEY});
        post({__SHELL_INVOKE_KEY__: 'wrong-long', payload: {ms: 1, pad}});
        await sleep(1000);
        console.error = realError;
        return {errors, answers};)");
    EXPECT_EQ(
        result,
        Json::parse(
            R"({"errors": ["missing field `__SHELL_INVOKE_KEY__` within the first 65536 characters of a long message"], "answers": []})"));
    // The counter is unchanged, so neither long message ran the command.
    EXPECT_EQ(slow_runs(), runs);
    // The wrong key is logged like any other wrong key, even though the message is long.
    EXPECT_NE(capture.text().find("but received wrong-long\n"), std::string::npos);
}

// A call that reached the shell runs once when the page sends it again by the message
// handler because the engine cancelled its scheme request (window.stop(), a back or
// forward navigation within the page): the repeat gets the first run's answer.
TEST_F(Bridge, ACallCancelledInThePageRunsOnceAndSettles) {
    // A row is a way of cancelling a scheme request mid-call. before prepares the page's history,
    // and cancel fires 60 ms into a 300 ms slow call.
    struct Row {
        std::string_view name;
        std::string_view before;  // run before the call
        std::string_view cancel;  // run while the call is on its way
    };
    // The forward row goes back first and waits for popstate, so that history.forward() has an
    // entry to go to when the call is cut off.
    const std::array rows{
        Row{"stop", "", "window.stop();"},
        Row{"back", "history.pushState({}, '', '#one');", "history.back();"},
        Row{"forward",
            "history.pushState({}, '', '#one'); history.back(); "
            "await new Promise((resolve) => window.addEventListener('popstate', resolve, {once: "
            "true}));",
            "history.forward();"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row loads a fresh page with its own address, so earlier rows' history entries and
        // call ids do not carry over.
        ASSERT_TRUE(g_fixture->load(app_url() + "/index.html?cancel=" + std::string(row.name)));
        const std::size_t runs = slow_runs();
        // console.warn is wrapped to find the page's warning that it resent a call by the message
        // handler. This shows whether the row actually took the resend path.
        Json result = run(std::string(row.before) + R"(
            const warnings = [];
            const realWarn = console.warn;
            console.warn = (...args) => { warnings.push(String(args[0])); realWarn(...args); };
            const answer = settle(S.invoke('plugin:test|slow', {ms: 300}));
            await sleep(60);
            )" + std::string(row.cancel) +
                          R"(
            const settled = await answer;
            const quick = await settle(S.invoke('plugin:app|name'));
            console.warn = realWarn;
            return {settled, quick, resent: warnings.some((w) => w.includes('message handler'))};)");
        // The call settles with the first run's answer, whether it was answered directly or its
        // resend was matched to the earlier run.
        EXPECT_EQ(result["settled"], (Json{{"ok", "slow done"}})) << result;
        EXPECT_EQ(result["quick"], (Json{{"ok", "Pelorin"}})) << result;
        // Exactly one more run, whichever way the answer came.
        EXPECT_EQ(slow_runs(), runs + 1) << result;
        // Only a call the page sent again shows the memory at work.
        RecordProperty(std::string(row.name), result["resent"].dump());
    }
}

// Sets off a navigation and waits until the web view has finished loading `url`.
bool navigate_and_wait(const std::function<void()>& navigate, const std::string& url) {
    // The handler is connected before navigate() runs, so a load that finishes at once is not
    // missed. It counts only WEBKIT_LOAD_FINISHED for a URI equal to url, so loads of other pages
    // do not end the wait. It is disconnected before returning, even on timeout, because it holds
    // a reference to the local finished.
    WebKitWebView* webview = g_fixture->window->webview();
    bool finished = false;
    gulong changed = connect<void(WebKitWebView*, WebKitLoadEvent)>(
        webview, "load-changed", [&finished, url](WebKitWebView* view, WebKitLoadEvent event) {
            const char* uri = webkit_web_view_get_uri(view);
            if (event == WEBKIT_LOAD_FINISHED && uri != nullptr && url == uri) {
                finished = true;
            }
        });
    navigate();
    const bool done = spin_until([&] { return finished; }, std::chrono::seconds(20));
    g_signal_handler_disconnect(webview, changed);
    return done;
}

// A page calls a command and goes back to the page before it while the call runs, then
// comes forward again: round after round, at delays spread over the call's run. Going
// back is a navigation to another document: the engine cancels the call's scheme request
// before the page sees a departure, the page sends the call again by the message handler,
// and that copy may reach the shell only after the page before has committed. The
// command runs once a call all the same.
TEST_F(Bridge, ACallCutOffByGoingBackAndForwardRunsOnce) {
    // The page before lives on the other origin, so going back is a navigation to another
    // document, possibly in another engine process.
    const std::string before = other_url() + "/index.html?before-back-and-forward";
    ASSERT_TRUE(g_fixture->load(before));
    const std::string page = app_url() + "/index.html?back-and-forward";
    ASSERT_TRUE(g_fixture->load(page));
    const std::size_t runs = slow_runs();
    // Ten rounds spread the cut-off over the 300 ms run of the slow call.
    constexpr int rounds = 10;
    for (int round = 0; round < rounds; ++round) {
        // Integer arithmetic from 30 ms to 180 ms. Round 0 gives 30, round 1 gives 30 + 150/9 =
        // 46, and round 9 gives 30 + 150 = 180.
        const int delay = 30 + round * 150 / (rounds - 1);
        SCOPED_TRACE(delay);
        ASSERT_TRUE(navigate_and_wait(
            [&] {
                // The script starts the call and schedules the back navigation, then returns null
                // at once. The catch keeps the call's rejection from surfacing as an unhandled
                // error in the departing page.
                run("S.invoke('plugin:test|slow', {ms: 300}).catch(() => {});"
                    "setTimeout(() => history.back(), " +
                    std::to_string(delay) + "); return null;");
            },
            before));
        // Forward through WebKit's own API, since the page that would script it is the one on the
        // other origin.
        ASSERT_TRUE(
            navigate_and_wait([&] { webkit_web_view_go_forward(window().webview()); }, page));
    }
    // All rounds' runs are awaited before anything is checked, because some copies may still be on
    // their way.
    ASSERT_TRUE(spin_until([&] { return slow_runs() >= runs + rounds; }, std::chrono::seconds(20)));
    EXPECT_EQ(run("return await S.invoke('plugin:app|name');"), "Pelorin");
    // One run per round: no resent copy ran the command a second time.
    EXPECT_EQ(slow_runs(), runs + rounds);

    // The copy may also reach the shell only after the page before has committed (the
    // two pages can live in different processes of the engine): it is known all the same.
    const std::string copy = R"(
        const warnings = [];
        const realWarn = console.warn;
        console.warn = (...args) => { warnings.push(String(args[0])); realWarn(...args); };
        window.ipc.postMessage(JSON.stringify({__SHELL_INVOKE_KEY__: KEY, callback: 11, error: 12,
            cmd: 'plugin:test|slow', payload: {ms: 1}, options: {customProtocolIpcBlocked: true,
            headers: {'Shell-Call-Id': 'late-copy.1'}}}));
        for (let i = 0; i < 500 && !warnings.some((w) => w.includes('Callback id 11 ')); ++i) {
          await sleep(10);
        }
        console.warn = realWarn;
        return warnings.some((w) => w.includes('Callback id 11 '));)";
    // The copy reuses call id late-copy.1. It is a repeat only if the shell has already seen that
    // id, and the warning naming callback 11 shows the copy was handled as known. The script polls
    // up to 500 × 10 ms for it.
    EXPECT_EQ(run(copy), true);
    // Two loads put the same copy after navigation to another document and back. The call id must
    // still be recognised there.
    ASSERT_TRUE(g_fixture->load(before));
    ASSERT_TRUE(g_fixture->load(page + "&late"));
    EXPECT_EQ(run(copy), true);
    // Only the first copy of late-copy.1 ran: one run beyond the rounds.
    EXPECT_EQ(slow_runs(), runs + rounds + 1);
}

// Sends one message straight to the handler, as a page whose scheme still works would
// never do; with customProtocolIpcBlocked false the answer may use a channel.
std::string post_to_handler(std::string_view command, std::string_view payload, bool blocked) {
    // The script counts fetches whose address names the channel plugin and records the length of
    // every text JSON.parse is given, then posts one handler message with the chosen blocked flag.
    // The answer is summarised by kind and size, because the payloads are too large to compare:
    // ArrayBuffer byte length, or JSON text length for arrays and objects. bigParses keeps only
    // parses over 10000 characters, which leaves out the page's small ones.
    return R"(
        window.channelFetches = [];
        window.channelFetchCount = 0;
        const realFetch = window.fetch;
        window.fetch = (input, init) => {
          if (String(input).includes('__SHELL_CHANNEL__')) {
            window.channelFetchCount += 1;
          }
          return realFetch(input, init);
        };
        const parsed = [];
        const realParse = JSON.parse;
        JSON.parse = (text, ...rest) => { parsed.push(text.length); return realParse(text, ...rest); };
        const answer = new Promise((resolve, reject) => {
          const ok = S.transformCallback(resolve, true);
          const error = S.transformCallback(reject, true);
          window.ipc.postMessage(JSON.stringify({cmd: )" +
           quoted(command) + R"(, callback: ok, error, payload: )" + std::string(payload) +
           R"(, options: {customProtocolIpcBlocked: )" + (blocked ? "true" : "false") +
           R"(}, __SHELL_INVOKE_KEY__: KEY}));
        });
        const value = await settle(answer);
        JSON.parse = realParse;
        const summary = (v) => v instanceof ArrayBuffer ? {buffer: v.byteLength}
                             : Array.isArray(v) ? {array: JSON.stringify(v).length}
                             : typeof v === 'object' && v !== null ? {object: JSON.stringify(v).length}
                             : {value: v};
        return {value: value.ok !== undefined ? summary(value.ok) : value,
                channelFetches: window.channelFetchCount, bigParses: parsed.filter((n) => n > 10000)};)";
}

// The rows place the thresholds. With a channel, a 5,000-byte object is sent inline and a
// 9,000-byte one is queued and fetched. Bytes are inline up to 1,023 and queued from 1,024.
// Without a channel, a 20,000-byte array is delivered through JSON.parse while 10,240 bytes stays
// a literal, and bytes come as a number array: "array": 8 is the length of its JSON text. The
// channel fetch itself is always answered directly.
TEST_F(Bridge, HandlerAnswersUseChannelsAndTheJsonParseFormByTheirSize) {
    struct Row {
        std::string_view name;
        std::string_view command;
        std::string_view payload;
        bool blocked;
        Json expected;
    };
    const std::array rows{
        Row{"5,000-byte object inline through the channel", "plugin:test|json_of_size",
            "{size: 5000, object: true}", false,
            Json::parse(R"({"value": {"object": 5000}, "channelFetches": 0, "bigParses": []})")},
        Row{"9,000-byte object through the queue and a fetch", "plugin:test|json_of_size",
            "{size: 9000, object: true}", false,
            Json::parse(R"({"value": {"object": 9000}, "channelFetches": 1, "bigParses": []})")},
        Row{"1,023 bytes inline as a buffer", "plugin:test|bytes", "{size: 1023}", false,
            Json::parse(R"({"value": {"buffer": 1023}, "channelFetches": 0, "bigParses": []})")},
        Row{"1,024 bytes through the queue", "plugin:test|bytes", "{size: 1024}", false,
            Json::parse(R"({"value": {"buffer": 1024}, "channelFetches": 1, "bigParses": []})")},
        Row{"20,000-byte array in the JSON.parse form", "plugin:test|json_of_size", "{size: 20000}",
            true,
            Json::parse(
                R"({"value": {"array": 20000}, "channelFetches": 0, "bigParses": [20000]})")},
        Row{"10,240 bytes stay a literal", "plugin:test|json_of_size", "{size: 10240}", true,
            Json::parse(R"({"value": {"array": 10240}, "channelFetches": 0, "bigParses": []})")},
        Row{"bytes without a channel as numbers", "plugin:test|bytes", "{size: 3}", true,
            Json::parse(R"({"value": {"array": 8}, "channelFetches": 0, "bigParses": []})")},
        Row{"the fetch is never answered through a channel", "plugin:__SHELL_CHANNEL__|fetch",
            "null", false,
            Json::parse(R"({"value": {"error": "missing channel id header"}, "channelFetches": 0,
                            "bigParses": []})")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh page per row, so that each row's spies count only its own calls.
        ASSERT_TRUE(g_fixture->load(app_url() + "/index.html?row=" + std::string(row.name)));
        EXPECT_EQ(run(post_to_handler(row.command, row.payload, row.blocked)), row.expected);
    }
}

// ---------------------------------------------------------------------------------
// Answers from the task runtime and pages that go away

TEST_F(Bridge, AnswersFromWorkerThreadsArriveOnBothPaths) {
    // Answers produced off the main thread arrive on both paths. By the scheme, bytes arrive as an
    // ArrayBuffer and are read through a Uint8Array. By the handler, with the scheme broken, they
    // arrive as a plain array, so the test checks its length.
    Json result = run(R"(
        const viaScheme = await S.invoke('plugin:test|async_bytes', {size: 4});
        const slow = await S.invoke('plugin:test|slow', {ms: 50});
        return {bytes: Array.from(new Uint8Array(viaScheme)), slow};)");
    EXPECT_EQ(result, Json::parse(R"({"bytes": [0, 7, 14, 21], "slow": "slow done"})"));
    result = run(std::string(break_scheme) + R"(
        const slow = await S.invoke('plugin:test|slow', {ms: 50});
        const bytes = await S.invoke('plugin:test|async_bytes', {size: 2000});
        return {slow, bytes: bytes.length};)");
    EXPECT_EQ(result, Json::parse(R"({"slow": "slow done", "bytes": 2000})"));
}

// A failure thrown by work on another thread settles the call as an ordinary error carrying the
// thrown text.
TEST_F(Bridge, AFailureThrownOnAWorkerThreadFailsTheCall) {
    EXPECT_EQ(run("return await settle(S.invoke('plugin:test|slow', {ms: 1, throw: true}));"),
              (Json{{"error", "thrown on a worker thread"}}));
}

// The shell's own load stops the page's scheme request on its way: the command has
// started and runs once, only its answer is lost.
TEST_F(Bridge, APageThatReloadsMidCallLosesOnlyThatAnswer) {
    // Both paths are covered: an empty prefix keeps the scheme, and break_scheme forces the
    // handler.
    for (bool handler_path : {false, true}) {
        SCOPED_TRACE(handler_path ? "message handler" : "scheme");
        std::string body = handler_path ? std::string(break_scheme) : "";
        body += "S.invoke('plugin:test|slow', {ms: 400}); return 'sent';";
        const std::size_t runs = slow_runs();
        EXPECT_EQ(run(body), "sent");
        // The wait until the counter moves ensures the command had started before the page goes
        // away.
        ASSERT_TRUE(spin_until([&] { return slow_runs() > runs; }, std::chrono::seconds(10)));
        // The new load cuts off the 400 ms call mid-run.
        ASSERT_TRUE(g_fixture->load(app_url() + "/index.html?reloaded"));
        // 700 ms is longer than the 400 ms run, so the lost answer is produced while the new page
        // is showing.
        spin_for(std::chrono::milliseconds(700));  // the answer arrives in the new page
        EXPECT_EQ(run("return await S.invoke('plugin:app|name');"), "Pelorin");
        // One run: the reload neither repeated the call nor let its stale answer break the new
        // page.
        EXPECT_EQ(slow_runs(), runs + 1);
    }
}

// ---------------------------------------------------------------------------------
// Events

// Registers a page listener through the event set; records deliveries in `events`.
constexpr std::string_view listen_helpers = R"(
    window.events = [];
    const listen = (event, target, tag) => S.invoke('plugin:event|listen', {event, target,
        handler: S.transformCallback((e) => {
          window.events.push([tag, e.event, e.payload, e.id]);
          Promise.resolve().then(() => window.events.push(['tick']));
        })});
)";

// What the page's listeners have heard so far, without the ticks, as [tag, payload]
// pairs; waits until `heard` holds for them (or 20 seconds have passed).
Json events_once(const std::function<bool(const Json&)>& heard) {
    // The page is polled until heard accepts its events or 20 seconds pass. The last value read is
    // returned either way, and the caller's checks report a timeout. Ticks are dropped and each
    // event is cut to [tag, payload].
    Json events;
    spin_until(
        [&] {
            events = g_fixture->run(
                "return window.events.filter((e) => e[0] !== 'tick').map((e) => [e[0], e[2]]);");
            // A failed script returns a non-array, which counts as "not yet".
            return events.is_array() && heard(events);
        },
        std::chrono::seconds(20));
    return events;
}

// Exact match of a whole [tag, payload] pair, so a payload that differs in any field does not
// count.
bool has_event(const Json& events, const Json& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

// Two listeners of the same event in one page. Their ids come from a single counter, and one emit
// must run both handlers in one script, before either microtask. That is why both 'tick' entries
// come after both deliveries.
TEST_F(Bridge, OneEmitReachesTwoListenersOfAPageInOneScript) {
    Json result = run(std::string(listen_helpers) + R"(
        const a = await listen('pelorin-link', {kind: 'Any'}, 'a');
        const b = await listen('pelorin-link', {kind: 'Any'}, 'b');
        await S.invoke('plugin:event|emit', {event: 'pelorin-link', payload: 'pelorin://x'});
        await sleep(100);
        return {ids: [a, b], events: window.events};)");
    ASSERT_TRUE(result.contains("ids")) << result;
    auto a = result["ids"][0], b = result["ids"][1];
    // The second listen's id is exactly one above the first.
    EXPECT_EQ(b.get<std::uint32_t>(), a.get<std::uint32_t>() + 1) << "one counter of event ids";
    // Both handlers run before the first microtask: one script carried both ids.
    EXPECT_EQ(result["events"], (Json{{"a", "pelorin-link", "pelorin://x", a},
                                      {"b", "pelorin-link", "pelorin://x", b},
                                      {"tick"},
                                      {"tick"}}));
}

// An emit to the main window reaches listeners that target that window, Any, and AnyLabel "main".
// A listener for another window's label is left out. Delivery follows registration order.
TEST_F(Bridge, TargetedEmitsReachOnlyListenersThatHearTheTarget) {
    Json result = run(std::string(listen_helpers) + R"(
        await listen('e', {kind: 'Window', label: 'main'}, 'window-main');
        await listen('e', {kind: 'Any'}, 'any');
        await listen('e', {kind: 'Window', label: 'other'}, 'window-other');
        await listen('e', {kind: 'AnyLabel', label: 'main'}, 'anylabel-main');
        await S.invoke('plugin:event|emit_to', {target: {kind: 'Window', label: 'main'},
                                                event: 'e', payload: {n: 1}});
        await sleep(100);
        return window.events.filter((e) => e[0] !== 'tick').map((e) => e[0]);)");
    EXPECT_EQ(result, (Json{"window-main", "any", "anylabel-main"}));
}

// After unlisten, a later emit names only the kept listener.
TEST_F(Bridge, AnUnlistenedListenerIsNoLongerNamed) {
    Json result = run(std::string(listen_helpers) + R"(
        const id = await listen('e', {kind: 'Any'}, 'gone');
        await listen('e', {kind: 'Any'}, 'kept');
        await S.invoke('plugin:event|unlisten', {event: 'e', eventId: id});
        await S.invoke('plugin:event|emit', {event: 'e'});
        await sleep(100);
        return window.events.filter((e) => e[0] !== 'tick');)");
    ASSERT_EQ(result.size(), 1u) << result;
    EXPECT_EQ(result[0][0], "kept");
    // An emit without a payload delivers null as the payload.
    EXPECT_EQ(result[0][2], nullptr) << "a missing payload is null";
}

// Notes in window.named[event] every event id that an emit names to this page: the
// page's listener registry entries become proxies that see each lookup.
std::string id_recorder(std::initializer_list<std::string_view> events) {
    // The registry object is defined on window under the bridge's own listeners name before any
    // listener exists. defineProperty with only a value makes it non-writable and
    // non-configurable, so the same object stays in place. Each watched event's entry is a Proxy
    // that records every string key looked up as a number. Symbol lookups made by the engine are
    // ignored, and the real value is still returned.
    std::string script =
        "window.named = {};\n"
        "const registry = Object.create(null);\n"
        "Object.defineProperty(window, " +
        quoted(bridge::listeners_object_name) + ", {value: registry});\n";
    for (std::string_view event : events) {
        script += "window.named[" + quoted(event) + "] = [];\n" + "registry[" + quoted(event) +
                  "] = new Proxy(Object.create(null), {get(t, k) {"
                  " if (typeof k === 'string') window.named[" +
                  quoted(event) + "].push(Number(k)); return Reflect.get(t, k); }});\n";
    }
    return script;
}

// Three rounds of two listens leave six listeners for "main". The new load must clear them all,
// and afterwards an emit and a real window resize must look up only the new page's ids.
TEST_F(Bridge, ANewPageLoadForgetsTheListenersOfThePageBefore) {
    Json result = run(std::string(listen_helpers) + R"(
        for (let i = 0; i < 3; ++i) {
          await listen('e', {kind: 'Any'}, 'old');
          await listen('shell://resize', {kind: 'Window', label: 'main'}, 'old');
        }
        return 'listening';)");
    ASSERT_EQ(result, "listening");
    auto state = bridge::bridge_state(app());
    // Six: three for 'e' and three for the resize event.
    EXPECT_EQ(state->events->page_listener_count("main"), 6u);

    ASSERT_TRUE(g_fixture->load(app_url() + "/index.html?after-reload"));
    // Read right after the load, before the new page registers anything.
    EXPECT_EQ(state->events->page_listener_count("main"), 0u);
    // id_recorder goes first, so the registry is the recording one before listen_helpers registers
    // anything.
    result = run(id_recorder({"e", "shell://resize"}) + std::string(listen_helpers) + R"(
        const e = await listen('e', {kind: 'Any'}, 'new');
        const resize = await listen('shell://resize', {kind: 'Window', label: 'main'}, 'new');
        await S.invoke('plugin:event|emit', {event: 'e', payload: 1});
        return {e, resize};)");
    ASSERT_TRUE(result.contains("resize")) << result;
    // A size other than the last run's, should the test be repeated.
    static int resizes = 0;
    // The static counter alternates between 600 and 620 wide. A repeated run of this test
    // therefore asks for a size different from the last, which makes sure a resize actually
    // happens.
    gtk_window_resize(g_fixture->window->gtk_window(), 600 + (resizes++ % 2) * 20, 400);
    Json named;
    spin_until(
        [&] {
            // Polls until the resize emit has looked up at least one id, for at most 10 seconds.
            named = run("return window.named;");
            return !named["shell://resize"].empty();
        },
        std::chrono::seconds(10));
    // Each emit names the new page's listener and nothing the old page left behind.
    EXPECT_EQ(named["e"], Json{result["e"]}) << named;
    ASSERT_FALSE(named["shell://resize"].empty()) << "no resize arrived";
    for (const Json& id : named["shell://resize"]) {
        EXPECT_EQ(id, result["resize"]) << named;
    }
}

// The queued body and the held channel are both tied to the page shown now. A new load must
// discard the body and mark the channel's page dead, and a send on that channel afterwards must
// not queue anything.
TEST_F(Bridge, ANewPageLoadDropsTheOldPagesChannelDataAndSilencesItsChannels) {
    auto state = bridge::bridge_state(app());
    // A body parked for a fetch that the page never made, and a channel the page
    // handed to a command that still holds it.
    state->channel_queue.drop_unfetched("main");
    // 4096 bytes is above the inline sizes seen in the channel rows, so this send is queued.
    state->channel_queue.push("main", std::vector<std::uint8_t>(4096, 7));
    // 41 is the channel's page-side callback number, and no listener is needed behind it for this
    // test.
    bridge::PageChannel held(state, g_fixture->window, "main", 41);
    EXPECT_TRUE(held.page_alive());

    ASSERT_TRUE(g_fixture->load(app_url() + "/index.html?after-reload"));
    EXPECT_EQ(state->channel_queue.queued("main"), 0u);
    EXPECT_FALSE(held.page_alive());
    // A send after the page is gone, of a size that would otherwise be queued.
    held.send(std::vector<std::uint8_t>(4096, 7));
    EXPECT_EQ(state->channel_queue.queued("main"), 0u)
        << "a message for a page that is gone does not wait for its fetch";
}

// Argument checks of the event commands, by their exact texts. Event names allow only
// alphanumerics and "-", "/", ":" and "_", so a space, an apostrophe and a dot all fail. The
// target kind must be one of six variants. A missing handler or target is named as a required key.
// An event id must fit in a u32, so -1 fails.
TEST_F(Bridge, EventCommandsRefuseBadArguments) {
    struct Row {
        std::string_view command;
        std::string_view args;
        std::string_view error;
    };
    constexpr std::array rows{
        Row{"listen", "{event: 'a b', target: {kind: 'Any'}, handler: 1}",
            "invalid args `event` for command `listen`: Event name must include only alphanumeric "
            "characters, `-`, `/`, `:` and `_`."},
        Row{"emit", "{event: \"it's\"}",
            "invalid args `event` for command `emit`: Event name must include only alphanumeric "
            "characters, `-`, `/`, `:` and `_`."},
        Row{"emit", "{event: 'a.b'}",
            "invalid args `event` for command `emit`: Event name must include only alphanumeric "
            "characters, `-`, `/`, `:` and `_`."},
        Row{"listen", "{event: 'e', target: {kind: 'Nowhere'}, handler: 1}",
            "invalid args `target` for command `listen`: unknown variant `Nowhere`, expected one "
            "of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `ViewWindow`"},
        Row{"listen", "{event: 'e', target: {kind: 'Any'}}",
            "invalid args `handler` for command `listen`: command listen missing required key "
            "handler"},
        Row{"unlisten", "{event: 'e', eventId: -1}",
            "invalid args `eventId` for command `unlisten`: invalid value: integer `-1`, expected "
            "u32"},
        Row{"emit_to", "{event: 'e'}",
            "invalid args `target` for command `emit_to`: command emit_to missing required key "
            "target"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        // The args are spliced as JavaScript source, as in the first test.
        Json result = run("return await settle(S.invoke('plugin:event|" + std::string(row.command) +
                          "', " + std::string(row.args) + "));");
        EXPECT_EQ(result, (Json{{"error", row.error}}));
    }
}

// A handler in the process that emits during a delivery does not run the nested event inside that
// delivery. Both "outer" handlers finish first, and then "inner" is delivered.
TEST_F(Bridge, AnEmitFromAnInProcessHandlerIsDeliveredAfterTheCurrentDelivery) {
    std::vector<std::string> order;
    EventBus& bus = *app().event_bus();
    // The listen calls return optional ids, checked below and used to unlisten. The handlers
    // capture order by reference, so they must be removed before the test returns.
    auto outer = bus.listen("outer", EventTarget::any(), [&](std::uint32_t, const std::string& p) {
        order.push_back("outer-1 " + p);
        (void)app().event_bus()->emit("inner", "\"nested\"");
        order.push_back("outer-1 done");
    });
    auto second = bus.listen("outer", EventTarget::any(), [&](std::uint32_t, const std::string& p) {
        order.push_back("outer-2 " + p);
    });
    auto inner = bus.listen("inner", EventTarget::any(), [&](std::uint32_t, const std::string& p) {
        order.push_back("inner " + p);
    });
    // A failed listen would leave nothing to unlisten below.
    ASSERT_TRUE(outer && second && inner);
    Json result =
        run("return await settle(S.invoke('plugin:event|emit', {event: 'outer', payload: 1}));");
    // emit resolves with null.
    EXPECT_EQ(result, (Json{{"ok", nullptr}}));
    EXPECT_EQ(order, (std::vector<std::string>{"outer-1 1", "outer-1 done", "outer-2 1",
                                               "inner \"nested\""}));
    bus.unlisten("outer", *outer);
    bus.unlisten("outer", *second);
    bus.unlisten("inner", *inner);
}

// An emit from the shell itself reaches a page listener, even when it comes from another thread.
// An invalid event name is refused by the event bus with its own message.
TEST_F(Bridge, TheShellsOwnEmitsReachThePage) {
    Json result = run(std::string(listen_helpers) + R"(
        await listen('deep-link://new-url', {kind: 'Any'}, 'link');
        return 'listening';)");
    ASSERT_EQ(result, "listening");
    EXPECT_EQ(app().event_bus()->emit("bad name", "null").error().message,
              "only alphanumeric, '-', '/', ':', '_' permitted for event names: bad name");
    // From another thread, as the single-instance service emits.
    std::thread([&] {
        (void)app().event_bus()->emit("deep-link://new-url", "[\"pelorin://open\"]");
    }).join();
    // The thread is already joined, but the page hears the event only after the main loop delivers
    // it, hence the polling.
    result = events_once([](const Json& events) { return !events.empty(); });
    ASSERT_EQ(result.size(), 1u) << result;
    EXPECT_EQ(result[0][1], Json::parse(R"(["pelorin://open"])"));
}

// A resize, a move and a new window each become a platform event carrying its numbers or label.
// The new window's label includes the monotonic time, so repeated runs never reuse a label. It is
// created hidden.
TEST_F(Bridge, WindowChangesBecomePlatformEvents) {
    Json result = run(std::string(listen_helpers) + R"(
        await listen('shell://resize', {kind: 'Window', label: 'main'}, 'resize');
        await listen('shell://move', {kind: 'Window', label: 'main'}, 'move');
        await listen('shell://window-created', {kind: 'Any'}, 'created');
        await listen('shell://webview-created', {kind: 'Any'}, 'webview');
        return 'listening';)");
    ASSERT_EQ(result, "listening");
    gtk_window_resize(g_fixture->window->gtk_window(), 640, 480);
    gtk_window_move(g_fixture->window->gtk_window(), 40, 30);
    WebviewWindowOptions options;
    options.label = "second-" + std::to_string(g_get_monotonic_time());
    options.url = "about:blank";
    options.visible = false;
    auto second = app().create_webview_window(options);
    ASSERT_TRUE(second.has_value());
    const std::array expected{
        Json{"resize", {{"width", 640}, {"height", 480}}},
        Json{"move", {{"x", 40}, {"y", 30}}},
        Json{"created", {{"label", options.label}}},
        Json{"webview", {{"label", options.label}}},
    };
    // Events may arrive in any order and with repeats, so the wait is for all four to be present.
    result = events_once([&](const Json& events) {
        return std::all_of(expected.begin(), expected.end(),
                           [&](const Json& event) { return has_event(events, event); });
    });
    for (const Json& event : expected) {
        EXPECT_TRUE(has_event(result, event)) << event << " not in " << result;
    }
}

// Focus, blur, close and theme events, one step at a time. Presenting the main window and then a
// second window should move the focus. Closing the second through GTK asks first, which gives
// close-requested, then destroyed. Two theme switches give "dark" and then "light".
TEST_F(Bridge, FocusCloseAndThemeBecomePlatformEvents) {
    Json result = run(std::string(listen_helpers) + R"(
        for (const name of ['focus', 'blur', 'close-requested', 'destroyed', 'theme-changed']) {
          await listen('shell://' + name, {kind: 'Any'}, name);
        }
        return 'listening';)");
    ASSERT_EQ(result, "listening");
    GtkWindow* main_window = g_fixture->window->gtk_window();
    // Presenting is only a request to the window manager, so the loop waits up to 10 s for the
    // window to become active.
    gtk_window_present(main_window);
    // Whether it got the focus shows in the events below.
    spin_until([&] { return gtk_window_is_active(main_window) != FALSE; },
               std::chrono::seconds(10));

    WebviewWindowOptions options;
    options.label = "closing-" + std::to_string(g_get_monotonic_time());
    options.url = "about:blank";
    auto second = app().create_webview_window(options);
    ASSERT_TRUE(second.has_value());
    gtk_window_present((*second)->gtk_window());
    // Each step waits for the events it causes before the next one begins.
    events_once([](const Json& events) {
        return has_event(events, Json{"focus", nullptr}) &&
               has_event(events, Json{"blur", nullptr});
    });
    gtk_window_close((*second)->gtk_window());  // asks, as the window's close button does
    events_once([](const Json& events) { return has_event(events, Json{"destroyed", nullptr}); });

    GtkSettings* settings = gtk_settings_get_default();
    // The dark-theme preference is set on the default settings, which is the source of the
    // theme-changed event.
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    events_once([](const Json& events) {
        return has_event(events, Json{"theme-changed", "dark"});
    });
    // The preference is set back, so later tests run in the light theme, and the second change is
    // checked too.
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    result = events_once([](const Json& events) {
        return has_event(events, Json{"theme-changed", "light"});
    });
    // The final events_once result holds everything heard so far, so all six checks use it.
    auto seen = [&](const Json& event) { return has_event(result, event); };
    EXPECT_TRUE(seen(Json{"focus", nullptr})) << result;
    EXPECT_TRUE(seen(Json{"blur", nullptr})) << result;
    EXPECT_TRUE(seen(Json{"close-requested", nullptr})) << result;
    EXPECT_TRUE(seen(Json{"destroyed", nullptr})) << result;
    EXPECT_TRUE(seen(Json{"theme-changed", "dark"})) << result;
    EXPECT_TRUE(seen(Json{"theme-changed", "light"})) << result;
}

// Files dragged from another window onto the web view, as a user's pointer does it.
TEST_F(Bridge, FilesDraggedOntoTheWebViewBecomeDragEvents) {
    // The page cancels dragover and drop, so it acts as a drop target. The engine then neither
    // refuses the drag nor opens the dropped file.
    Json result = run(std::string(listen_helpers) + R"(
        document.addEventListener('dragover', (e) => e.preventDefault());
        document.addEventListener('drop', (e) => e.preventDefault());
        for (const name of ['drag-enter', 'drag-over', 'drag-drop', 'drag-leave']) {
          await listen('shell://' + name, {kind: 'Webview', label: 'main'}, name);
        }
        return 'listening';)");
    ASSERT_EQ(result, "listening");

    // A separate window offering one file URI. Its space is percent-encoded, and the events must
    // carry the decoded path.
    DragSource source("file:///tmp/dropped%20file.txt", 100);
    // The source is placed beside the web view, so that a pointer drag from (50, 50) crosses onto
    // it.
    ASSERT_TRUE(source.place_beside(window().gtk_window()));

    // The button is pressed over the source at (50, 50). Eight steps of 60 px right and 10 px down
    // then end at (530, 130), with 100 ms between steps so the drag machinery sees each move.
    // moved stops the sequence at the first xdotool failure.
    bool moved = xdotool({"mousemove", "50", "50"}) && xdotool({"mousedown", "1"});
    spin_for(std::chrono::milliseconds(100));
    for (int step = 1; step <= 8 && moved; ++step) {
        moved =
            xdotool({"mousemove", std::to_string(50 + step * 60), std::to_string(50 + step * 10)});
        spin_for(std::chrono::milliseconds(100));
    }
    moved = moved && xdotool({"mouseup", "1"});
    ASSERT_TRUE(moved) << "xdotool could not move the pointer";

    // The wait ends when the last event heard is a drop.
    result = events_once(
        [](const Json& events) { return !events.empty() && events.back()[0] == "drag-drop"; });
    ASSERT_TRUE(result.is_array()) << result;
    std::vector<std::string> kinds;
    for (const Json& event : result) {
        // Consecutive repeats are collapsed, so any number of drag-over events counts as one step.
        // A drop must not be preceded by a leave.
        if (kinds.empty() || kinds.back() != event[0]) {
            kinds.push_back(event[0]);
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"drag-enter", "drag-over", "drag-drop"})) << result;
    for (const Json& event : result) {
        if (event[0] == "drag-enter" || event[0] == "drag-drop") {
            // Enter and drop both carry the dropped path, decoded, and a position.
            EXPECT_EQ(event[1]["paths"], (Json{"/tmp/dropped file.txt"})) << event;
            EXPECT_TRUE(event[1]["position"].contains("x")) << event;
        }
    }
}

// ---------------------------------------------------------------------------------
// Page channels

// A channel receiver that records what arrives, in arrival order.
constexpr std::string_view channel_helpers = R"(
    window.arrivals = [];
    window.channelFetches = [];
    const realFetch = window.fetch;
    window.fetch = (input, init) => {
      if (String(input).includes('__SHELL_CHANNEL__')) {
        window.channelFetches.push(new Headers(init.headers).get('Shell-Channel-Id'));
      }
      return realFetch(input, init);
    };
    const channel = S.transformCallback((m) => {
      const message = m.message instanceof ArrayBuffer ? {buffer: m.message.byteLength}
                    : m.message !== undefined ? {json: JSON.stringify(m.message).length} : m.message;
      window.arrivals.push(m.end ? ['end', m.index] : [m.index, message]);
    });
    const reference = '__CHANNEL__:' + channel;
)";

// The 9000-byte message is queued and fetched, while the two small ones are sent inline and arrive
// first. The index carries each message's place. The end marker arrives with the count 3 before
// the queued message does, which is why the page must reorder by index.
TEST_F(Bridge, PageChannelMessagesCarryIndexesAndEndWithTheCount) {
    Json result = run(std::string(channel_helpers) + R"(
        await S.invoke('plugin:test|channel', {channel: reference,
            messages: [{json: 9000}, {json: 10}, {bytes: 5}]});
        await sleep(300);
        return {arrivals: window.arrivals, fetches: window.channelFetches};)");
    ASSERT_TRUE(result.contains("arrivals")) << result;
    // The queued message 0 arrives after the inline ones; the index tells the page its
    // place, and the end marker counts all three.
    EXPECT_EQ(result["arrivals"], Json::parse(R"([[1, {"json": 10}], [2, {"buffer": 5}],
                                                  ["end", 3], [0, {"json": 9000}]])"));
    // Only the one queued message made a channel fetch.
    ASSERT_EQ(result["fetches"].size(), 1u) << result;
}

// A channel sent and dropped on another thread still delivers indexes 0 to 2 and its end marker.
// The indexes are sorted because the queued 3000-byte message may arrive in any place.
TEST_F(Bridge, AChannelSentAndDroppedOnAWorkerThreadArrivesWhole) {
    Json result = run(std::string(channel_helpers) + R"(
        await S.invoke('plugin:test|channel', {channel: reference, thread: true,
            messages: [{json: 10}, {bytes: 3000}, {json: 20}]});
        await sleep(500);
        return window.arrivals.map((a) => a[0]).sort();)");
    EXPECT_EQ(result, (Json{0, 1, 2, "end"}));
}

// hold keeps the channel open until 'release', so each batch's end marker comes only then. Over
// and at the inline limits: 8192 and 1024 are queued, 8191 and 1023 go inline, and 2000 is queued.
// The first batch gets ids n and n+1. A second fetch of n by hand must find nothing. The next
// queued body gets n+2, never a reused id.
TEST_F(Bridge, QueuedDataIdsCountOnAndAFetchedIdIsGone) {
    Json result = run(std::string(channel_helpers) + R"(
        await S.invoke('plugin:test|channel', {channel: reference, hold: true,
            messages: [{json: 8192}, {bytes: 1024}]});
        await sleep(300);
        const again = await settle(S.invoke('plugin:__SHELL_CHANNEL__|fetch', null,
                                            {headers: {'Shell-Channel-Id': window.channelFetches[0]}}));
        await S.invoke('plugin:test|channel', {channel: reference, hold: true,
            messages: [{json: 8191}, {bytes: 1023}, {bytes: 2000}]});
        await sleep(300);
        await S.invoke('plugin:test|release');
        await sleep(300);
        return {arrivals: window.arrivals, fetches: window.channelFetches, again};)");
    ASSERT_TRUE(result.contains("fetches")) << result;
    // The web view's counter runs on from earlier tests: ids n and n+1, then the page
    // fetches n once more by hand, then the next queued body gets n+2, never n again.
    Json fetches = result["fetches"];
    ASSERT_EQ(fetches.size(), 4u) << fetches;
    // Ids are counted from the first one seen, because the web view's counter has already moved in
    // earlier tests.
    auto first = static_cast<std::uint32_t>(std::stoul(fetches[0].get<std::string>()));
    EXPECT_EQ(fetches, (Json{std::to_string(first), std::to_string(first + 1),
                             std::to_string(first), std::to_string(first + 2)}));
    EXPECT_EQ(result["again"], (Json{{"error", "data not found"}}));
    // Each send opened the channel afresh: two channel objects, each with its own
    // counter and its own end marker when released.
    Json arrivals = result["arrivals"];
    std::vector<Json> ends;
    for (const Json& arrival : arrivals) {
        if (arrival[0] == "end") {
            ends.push_back(arrival[1]);
        }
    }
    // Two separately opened channel objects, each with its own count: 2 messages and then 3.
    EXPECT_EQ(ends, (std::vector<Json>{2, 3})) << arrivals;
    // Seven arrivals: five messages and two end markers.
    EXPECT_EQ(arrivals.size(), 7u) << arrivals;
}

// The page API's Channel class must deliver in send order, even though the large first message
// arrives last.
TEST_F(Bridge, ChannelsOfThePageApiRestoreTheOrder) {
    // The page API is part of every page of the program.
    ASSERT_EQ(run("return typeof window.__SHELL__?.core?.Channel;"), "function");
    Json result = run(R"(
        const received = [];
        const channel = new window.__SHELL__.core.Channel();
        channel.onmessage = (m) => received.push(typeof m === 'object' ? JSON.stringify(m).length : m);
        await S.invoke('plugin:test|channel', {channel, messages: [{json: 9000}, {json: 10}, {json: 11}]});
        for (let i = 0; i < 500 && received.length < 3; ++i) await sleep(20);
        return received;)");
    EXPECT_EQ(result, (Json{9000, 10, 11}));
}

// ---------------------------------------------------------------------------------
// The local scheme and the opener's link script

TEST_F(Bridge, ALinkToANewContextGoesToTheOpenerWhichIsRefused) {
    // A link that asks for a new context, by target _blank or a ctrl-click, is taken by the link
    // script and sent to the opener, which refuses it. A plain click, an alt-click and an ftp link
    // are left to the page. The spy on fetch records the decoded ipc addresses, so the two opener
    // calls show up as two open_url requests.
    Json result = run(R"(
        const calls = [];
        const realFetch = window.fetch;
        window.fetch = (input, init) => {
          if (String(input).startsWith('ipc:')) calls.push(decodeURIComponent(String(input)));
          return realFetch(input, init);
        };
        const click = (href, target, init) => {
          const a = document.createElement('a');
          a.href = href;
          if (target) a.target = target;
          a.textContent = href;
          document.body.append(a);
          // Runs after the opener's listener (added at document start): notes whether it
          // took the click, then keeps the page from following the link.
          let taken = null;
          const after = (e) => { taken = e.defaultPrevented; e.preventDefault(); };
          window.addEventListener('click', after);
          a.dispatchEvent(new MouseEvent('click', Object.assign({bubbles: true, cancelable: true,
                                                                  button: 0}, init)));
          window.removeEventListener('click', after);
          return taken;
        };
        return {
          blank: click('https://example.org/a', '_blank', {}),
          ctrl: click('https://example.org/b', null, {ctrlKey: true}),
          plain: click('https://example.org/c', null, {}),
          alt: click('https://example.org/d', '_blank', {altKey: true}),
          ftp: click('ftp://example.org/e', '_blank', {}),
          calls: await sleep(300).then(() => calls),
        };)");
    // Only "blank" and "ctrl" were taken, and each made exactly one opener call.
    EXPECT_EQ(result, Json::parse(R"({"blank": true, "ctrl": true, "plain": false, "alt": false,
        "ftp": false, "calls": ["ipc://localhost/plugin:opener|open_url",
                                "ipc://localhost/plugin:opener|open_url"]})"));
}

// The local scheme serves no assets in this setup. Any path is answered with a page whose body
// names the path as not found.
TEST_F(Bridge, TheLocalSchemeAnswersEveryAssetAsMissing) {
    ASSERT_TRUE(g_fixture->load("shell://localhost/missing.html"));
    EXPECT_EQ(run("return document.body.textContent;"), "asset not found: /missing.html");
}

}  // namespace
}  // namespace pelorin::testing

// The test environment is registered before RUN_ALL_TESTS, so it is set up before the first test.
// gtest takes ownership of the pointer passed to AddGlobalTestEnvironment.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new pelorin::testing::BridgeTestEnvironment);
    return RUN_ALL_TESTS();
}
