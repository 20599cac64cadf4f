// The scripts the shell puts into pages, checked for their exact form where the page
// relies on it, and compiled by the real JavaScript engine to catch any that would not
// parse.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <array>
#include <string>
#include <string_view>

#include "protocol/page_scripts.h"
#include "protocol/reply_scripts.h"
#include "protocol/script_template.h"

namespace pelorin::bridge {
namespace {

// Compiles without running; the error names the first syntax error.
::testing::AssertionResult parses(std::string_view script) {
    // A fresh context is made for each check and released before returning. The exception report
    // is freed with g_free and the exception is unreffed.
    JSCContext* context = jsc_context_new();
    JSCException* exception = nullptr;
    JSCCheckSyntaxResult result =
        jsc_context_check_syntax(context, script.data(), static_cast<gssize>(script.size()),
                                 JSC_CHECK_SYNTAX_MODE_SCRIPT, "test.js", 1, &exception);
    std::string message;
    if (exception != nullptr) {
        char* text = jsc_exception_report(exception);
        message = text != nullptr ? text : "";
        g_free(text);
        g_object_unref(exception);
    }
    g_object_unref(context);
    if (result == JSC_CHECK_SYNTAX_RESULT_SUCCESS) {
        return ::testing::AssertionSuccess();
    }
    // Only the first 400 characters of the script are shown, to keep failure output short.
    return ::testing::AssertionFailure() << message << "\nin: " << script.substr(0, 400);
}

// Runs the script in a fresh context and returns the value of `result` as JSON.
std::string run(std::string_view script) {
    // The evaluation's own value is discarded; the script must set a global named result. Its
    // value is read back as compact JSON with indent 0, and the text is empty if conversion gives
    // nothing.
    JSCContext* context = jsc_context_new();
    JSCValue* value =
        jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size()));
    g_clear_object(&value);
    JSCValue* result = jsc_context_get_value(context, "result");
    char* json = jsc_value_to_json(result, 0);
    std::string text = json != nullptr ? json : "";
    g_free(json);
    g_object_unref(result);
    g_object_unref(context);
    return text;
}

TEST(PageScripts, EveryInitialisationScriptParses) {
    EXPECT_TRUE(parses(message_handler_shim_script()));
    EXPECT_TRUE(parses(bridge_root_script()));
    // Inputs holding quotes, backslashes and "</script>" must still give scripts that compile.
    EXPECT_TRUE(parses(prepare_transport_script("a'b\\c\"d</script>")));
    EXPECT_TRUE(parses(metadata_script("main", "we'ird\"label")));
    EXPECT_TRUE(parses(core_bridge_script(false)));
    EXPECT_TRUE(parses(core_bridge_script(true)));
    for (const std::string& script :
         {path_set_page_script(), event_set_page_script(), std::string(drag_region_page_script()),
          std::string(opener_link_click_script())}) {
        // Wrapped as the initialisation scripts wrap plug-in scripts.
        EXPECT_TRUE(parses("(function () { " + script + " })();"));
    }
}

TEST(PageScripts, TheTransportCarriesItsValuesAsJsonParseExpressions) {
    // The key contains a single quote and a backslash, so a filled placeholder that was escaped
    // wrongly would show up here.
    constexpr std::string_view key = "k'e\\y";
    std::string script = prepare_transport_script(key);
    EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos) << "a placeholder was left";
    EXPECT_NE(script.find(json_parse_expression(key)), std::string::npos);
    EXPECT_NE(script.find("JSON.parse('\"linux\"')"), std::string::npos);
    EXPECT_NE(script.find("JSON.parse('\"plugin:__SHELL_CHANNEL__|fetch\"')"), std::string::npos);
    EXPECT_NE(script.find("function processIpcMessage"), std::string::npos);
    // The member name of the message must survive the filling of the key placeholder.
    EXPECT_NE(script.find("__SHELL_INVOKE_KEY__: invokeKey"), std::string::npos);
    // The key placeholder, filled with a quote-laden key, still yields that key.
    EXPECT_EQ(run("var result = " + json_parse_expression(key) + ";"), R"("k'e\\y")");
}

TEST(PageScripts, TheCoreScriptFreezesPrototypesOnlyWhenAsked) {
    // Only the true flag adds the freeze of Object.prototype, and neither form may leave a
    // __TEMPLATE_ placeholder.
    EXPECT_EQ(core_bridge_script(false).find("Object.freeze(Object.prototype)"), std::string::npos);
    EXPECT_NE(core_bridge_script(true).find("Object.freeze(Object.prototype)"), std::string::npos);
    EXPECT_EQ(core_bridge_script(true).find("__TEMPLATE_"), std::string::npos);
}

TEST(ReplyScripts, CallbackValuesUseTheJsonParseFormAboveTheThreshold) {
    // The threshold trace: 10,238 digits plus two brackets is 10,240 bytes and stays literal; one
    // more digit makes 10,241 bytes and switches to the JSON.parse form.
    std::string small = "[" + std::string(10'238, '1') + "]";  // 10,240 bytes
    std::string large = "[" + std::string(10'239, '1') + "]";  // 10,241 bytes
    std::string text = "\"" + std::string(20'000, 'a') + "\"";
    // Its key holds a quote and escaped backslashes, so the round trip through the engine tests
    // the escaping.
    std::string object = "{\"a'\\\\b\":\"" + std::string(20'000, 'x') + "\"}";
    EXPECT_EQ(callback_value_expression(small), small);
    EXPECT_EQ(callback_value_expression(large), json_parse_form_of_json(large));
    EXPECT_EQ(callback_value_expression(text), text) << "only objects and arrays change form";
    std::string form = callback_value_expression(object);
    EXPECT_TRUE(form.starts_with("JSON.parse('"));
    // The engine reads the form back to the same value.
    EXPECT_EQ(run("var result = " + form + ";"), object);
}

TEST(ReplyScripts, CallbackScriptsCallRunCallbackWithIdAndValue) {
    // Ids are written in decimal up to the u32 maximum, and the value text is inserted verbatim.
    EXPECT_EQ(callback_script(7, "\"x\""), "window.__SHELL_INTERNALS__.runCallback(7, \"x\")");
    EXPECT_EQ(callback_script(4294967295u, "null"),
              "window.__SHELL_INTERNALS__.runCallback(4294967295, null)");
    // Bytes are joined with commas and no spaces; an empty input gives "[]".
    EXPECT_EQ(bytes_as_json_array(std::vector<std::uint8_t>{0, 1, 255}), "[0,1,255]");
    EXPECT_EQ(bytes_as_json_array({}), "[]");
}

TEST(ReplyScripts, ChannelScriptsAddTheIndexForPageChannels) {
    // With no index the message is passed unchanged. With an index it is wrapped as {message,
    // index}. Bytes arrive as a Uint8Array's buffer.
    EXPECT_EQ(channel_json_script(9, std::nullopt, "{\"a\":1}"),
              "window.__SHELL_INTERNALS__.runCallback(9, {\"a\":1})");
    EXPECT_EQ(channel_json_script(9, 2, "5"),
              "window.__SHELL_INTERNALS__.runCallback(9, {message: 5, index: 2})");
    EXPECT_EQ(channel_bytes_script(9, std::nullopt, std::vector<std::uint8_t>{1, 2}),
              "window.__SHELL_INTERNALS__.runCallback(9, new Uint8Array([1,2]).buffer)");
    EXPECT_EQ(channel_end_script(9, 3),
              "window.__SHELL_INTERNALS__.runCallback(9, {end: true, index: 3})");
    // The fetch script sends the channel id as a string header and wraps the response with index
    // 4.
    std::string fetch = channel_fetch_script(9, 4, 2);
    EXPECT_NE(fetch.find("invoke('plugin:__SHELL_CHANNEL__|fetch', null, {headers: "
                         "{'Shell-Channel-Id': '2'}})"),
              std::string::npos);
    EXPECT_NE(fetch.find("runCallback(9, {message: response, index: 4})"), std::string::npos);
    for (const std::string& script :
         {channel_json_script(1, 0, "[1]"),
          channel_bytes_script(1, 0, std::vector<std::uint8_t>{1}), fetch,
          channel_fetch_script(1, std::nullopt, 0), channel_end_script(1, 0)}) {
        // Each channel script must also compile, including the fetch script with no index.
        EXPECT_TRUE(parses(script));
    }
}

TEST(ReplyScripts, TheEmitScriptHasItsFixedForm) {
    std::vector<std::uint32_t> ids{4, 9};
    // The id list is written as a JSON array; the empty list below must still parse.
    EXPECT_EQ(emit_script("shell://focus", "{\"a\":[1]}", ids),
              "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
              "fn && fn({event: 'shell://focus', payload: {\"a\":[1]}}, [4,9]) })()");
    EXPECT_TRUE(parses(emit_script("x", "null", {})));
}

TEST(ReplyScripts, ListenAndEmitScriptsWorkTogetherInTheEngine) {
    // The core script's event dispatcher (its last part) with a recording runCallback.
    const std::string core = core_bridge_script(false);
    // The test takes the core script from this marker comment to its end. It relies on that tail
    // to close the "(function () {" opened below.
    const std::size_t dispatcher = core.find("  // Delivers one");
    ASSERT_NE(dispatcher, std::string::npos);
    std::string page = R"(
        var window = globalThis;
        var delivered = [];
        var internals = {runCallback: (id, data) => delivered.push([id, JSON.stringify(data)])};
        window.__SHELL_INTERNALS__ = internals;
        (function () {
    )" + core.substr(dispatcher);
    EventTarget any;
    // Listener 3 is for any target and maps to callback 100; listener 5 is for window "main" and
    // maps to callback 200.
    page += listen_script("pelorin-link", 3, any, 100) + ";";
    page += listen_script("pelorin-link", 5, EventTarget::window("main"), 200) + ";";
    std::vector<std::uint32_t> ids{3, 5, 8};
    // The emit names ids 3, 5 and 8; 8 has no listener, so exactly two deliveries are expected,
    // each carrying its listener's id.
    page += emit_script("pelorin-link", "\"pelorin://x\"", ids) + ";";
    page += "var result = delivered;";
    EXPECT_EQ(run(page),
              R"([[100,"{\"event\":\"pelorin-link\",\"payload\":\"pelorin://x\",\"id\":3}"],)"
              R"([200,"{\"event\":\"pelorin-link\",\"payload\":\"pelorin://x\",\"id\":5}"]])");
}

TEST(ReplyScripts, ConsoleErrorCarriesTheTextAsAJsonString) {
    // The text becomes one JSON string, with quotes and the newline escaped.
    EXPECT_EQ(console_error_script("bad \"x\"\n"), "console.error(\"bad \\\"x\\\"\\n\")");
    // Text that would end a naively quoted string must still compile as a single call.
    EXPECT_TRUE(parses(console_error_script("');alert(1);//")));
}

}  // namespace
}  // namespace pelorin::bridge
