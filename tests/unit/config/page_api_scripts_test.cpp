// The page API scripts as the compiled-in context carries them, run by JavaScriptCore
// (the engine of the web view) in a context with a stand-in `window`: their order, that
// they parse, and what each leaves on the global object. The functions themselves are
// tested in a real web view (tests/integration/page_api).
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/embedded_context.h"

namespace pelorin {
namespace {

class Engine {
public:
    Engine() : m_context(jsc_context_new()) { evaluate("var window = globalThis;"); }
    ~Engine() { g_object_unref(m_context); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Runs a script; gives the text of its exception, empty when it ran.
    std::string evaluate(std::string_view script) {
        JSCValue* value =
            jsc_context_evaluate(m_context, script.data(), static_cast<gssize>(script.size()));
        g_clear_object(&value);
        JSCException* exception = jsc_context_get_exception(m_context);
        if (exception == nullptr) {
            return {};
        }
        char* text = jsc_exception_report(exception);
        std::string report = text != nullptr ? text : "exception";
        g_free(text);
        jsc_context_clear_exception(m_context);
        return report;
    }

    // The JSON of an expression's value.
    std::string json(std::string_view expression) {
        std::string script = "JSON.stringify(" + std::string(expression) + ")";
        JSCValue* value = jsc_context_evaluate(m_context, script.c_str(), -1);
        char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        std::string result = text != nullptr ? text : "undefined";
        g_free(text);
        g_object_unref(value);
        return result;
    }

private:
    JSCContext* m_context;
};

std::vector<std::string_view> scripts() {
    EmbeddedContext context = build_embedded_context(AssetTables{});
    if (!context.page_api_scripts) {
        return {};
    }
    return context.page_api_scripts->scripts;
}

TEST(PageApiScripts, TheContextCarriesFiveInTheirOrder) {
    std::vector<std::string_view> texts = scripts();
    ASSERT_EQ(texts.size(), 5u);
    // Each by what it installs: the core object first, then one namespace each.
    constexpr std::array<std::string_view, 5> installs{"window.__SHELL__ = {", "'autostart'",
                                                       "'deepLink'", "'notification'", "'opener'"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(texts[i].find(installs[i]), std::string_view::npos);
        EXPECT_TRUE(texts[i].find("'use strict';") != std::string_view::npos);
    }
}

// The core script is kept as one file per area and joined when it is embedded; what a
// page gets must be exactly those files one after the other, and no area file may be
// left out of the list that joins them.
TEST(PageApiScripts, TheCoreScriptIsItsAreaFilesJoinedInOrder) {
    std::vector<std::filesystem::path> parts;
    std::istringstream listed(PELORIN_PAGE_API_CORE_PARTS);
    for (std::string part; std::getline(listed, part, '|');) {
        parts.emplace_back(part);
    }
    ASSERT_GE(parts.size(), 3u);
    std::string joined;
    for (const auto& part : parts) {
        SCOPED_TRACE(part.string());
        std::ifstream file(part, std::ios::binary);
        ASSERT_TRUE(file) << "cannot read the part";
        std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(text.empty());
        // A part that does not end its last line would glue it to the next part's first.
        EXPECT_EQ(text.back(), '\n');
        joined += text;
    }
    std::vector<std::string_view> texts = scripts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], joined);

    for (const auto& entry : std::filesystem::directory_iterator(parts.front().parent_path())) {
        SCOPED_TRACE(entry.path().string());
        EXPECT_NE(std::find(parts.begin(), parts.end(), entry.path()), parts.end())
            << "an area file that is not joined into the script";
    }
}

TEST(PageApiScripts, EachRunsAndAddsItsPart) {
    std::vector<std::string_view> texts = scripts();
    ASSERT_EQ(texts.size(), 5u);
    Engine engine;
    for (std::string_view script : texts) {
        EXPECT_EQ(engine.evaluate(script), "");
    }
    EXPECT_EQ(
        engine.json("Object.keys(window.__SHELL__)"),
        R"(["app","core","dpi","event","image","menu","mocks","path","tray","webview","viewWindow","window"])");
    EXPECT_EQ(engine.json("Object.getOwnPropertyNames(window.__SHELL__).slice(12)"),
              R"(["autostart","deepLink","notification","opener"])");
    // Nothing else reaches the global object.
    EXPECT_EQ(engine.json("Object.keys(globalThis).filter((k) => k !== 'window')"),
              R"(["__SHELL__"])");
}

TEST(PageApiScripts, WithoutTheCoreScriptThePlugInScriptsDoNothing) {
    std::vector<std::string_view> texts = scripts();
    ASSERT_EQ(texts.size(), 5u);
    Engine engine;
    for (std::size_t i = 1; i < texts.size(); ++i) {
        EXPECT_EQ(engine.evaluate(texts[i]), "");
    }
    EXPECT_EQ(engine.json("[typeof window.__SHELL__, Object.keys(globalThis)]"),
              R"(["undefined",["window"]])");
}

}  // namespace
}  // namespace pelorin
