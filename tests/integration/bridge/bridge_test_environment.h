// The one application of an end-to-end test program: started before the first test on a
// page of the web application, and reached through `g_fixture` while the tests run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "bridge_test_app.h"

namespace pelorin::testing {

inline BridgeTestApp* g_fixture = nullptr;

class BridgeTestEnvironment : public ::testing::Environment {
public:
    // `after_start` adds what the tests need beside the bridge, once the page is there.
    explicit BridgeTestEnvironment(std::function<void(BridgeTestApp&)> after_start = {})
        : m_after_start(std::move(after_start)) {}

    void SetUp() override {
        m_fixture = BridgeTestApp::start(app_url() + "/index.html");
        ASSERT_NE(m_fixture, nullptr) << "the application or its first page did not start";
        g_fixture = m_fixture.get();
        if (m_after_start) {
            m_after_start(*m_fixture);
        }
    }
    void TearDown() override { g_fixture = nullptr; }

private:
    std::function<void(BridgeTestApp&)> m_after_start;
    std::unique_ptr<BridgeTestApp> m_fixture;
};

}  // namespace pelorin::testing
