/*
 * Loads a fresh page of the test application for each test, using a counter query so that every
 * URL differs.
 */
#include "page_test.h"

#include "bridge/protocol/json_text.h"

namespace pelorin::testing {

void PageTest::SetUp() {
    static int count = 0;
    ASSERT_NE(g_fixture, nullptr);
    ASSERT_TRUE(g_fixture->load(app_url() + "/index.html?test=" + std::to_string(++count)));
}

std::string quoted(std::string_view text) { return bridge::json_string_literal(text); }

}  // namespace pelorin::testing
