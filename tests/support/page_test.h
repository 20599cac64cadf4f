// What the end-to-end page tests share: the fixture that puts every test on a fresh page
// of the test web application in the program's one application (BridgeTestApp, reached
// through `g_fixture`), and the helpers their page bodies need.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge_test_environment.h"
#include "protocol/json_text.h"

namespace pelorin::testing {

class PageTest : public ::testing::Test {
protected:
    // A fresh page for every test: page-side state never leaks between tests. Resources
    // of earlier pages stay in the web view's table, as they do for a page that
    // navigates.
    void SetUp() override {
        static int count = 0;
        ASSERT_NE(g_fixture, nullptr);
        ASSERT_TRUE(g_fixture->load(app_url() + "/index.html?test=" + std::to_string(++count)));
    }

    // Runs an async function body in the page (see BridgeTestApp::run).
    nlohmann::json run(const std::string& body) { return g_fixture->run(body); }
    Application& app() { return *g_fixture->app; }
    Window& window() { return *g_fixture->window; }
};

// The text as a JavaScript (and JSON) string literal, for splicing into a page body.
inline std::string quoted(std::string_view text) { return bridge::json_string_literal(text); }

}  // namespace pelorin::testing
