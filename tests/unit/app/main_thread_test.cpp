/*
 * Tests the main-thread dispatch from app/main_thread.h. SetUp marks the test's thread as the main
 * thread. Each test posts work with post_to_main and then runs a loop on the default main context
 * until a posted quit stops it. The quit is posted after the work under test, so when the loop
 * returns, the earlier posts have had their turn. The checks cover posting order, never running
 * inline, running on the marked thread when posted from elsewhere, and reporting a throwing call
 * on exactly one stderr line.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/main_thread.h"

namespace pelorin {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Runs the default main context's loop on the test's thread, as GTK's main loop would.
class MainThreadTest : public testing::Test {
protected:
    // Runs before any test posts, since the tests compare is_main_thread and the running thread
    // against the thread that runs the loop.
    void SetUp() override { mark_main_thread(); }

    // Runs the loop until a posted quit; a guard ends a loop that would never return.
    void run_loop() {
        // Fires once after 20 seconds (G_SOURCE_REMOVE), records a failure and quits, so a lost
        // quit fails the test instead of hanging it.
        const guint guard = g_timeout_add_seconds(
            20,
            [](gpointer loop) -> gboolean {
                ADD_FAILURE() << "the loop was never told to quit";
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop.get());
        g_main_loop_run(m_loop.get());
        // Without this, the guard stays on the default context and could fire later, holding this
        // fixture's loop pointer after Unref has released it.
        g_source_remove(guard);
    }

    void post_quit() {
        // Goes through post_to_main, so the quit is queued behind everything posted before it.
        post_to_main([loop = m_loop.get()] { g_main_loop_quit(loop); });
    }

    struct Unref {
        void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
    };
    // A null context means the default main context, which post_to_main is expected to feed; FALSE
    // creates the loop not yet running.
    std::unique_ptr<GMainLoop, Unref> m_loop{g_main_loop_new(nullptr, FALSE)};
};

TEST_F(MainThreadTest, PostedFunctionsRunOnTheLoopInOrderNeverInline) {
    std::vector<int> order;
    post_to_main([&] { order.push_back(1); });
    post_to_main([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty()) << "posting from the main thread must not run inline";
    post_quit();
    run_loop();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(MainThreadTest, FunctionsPostedFromAnotherThreadRunOnTheMainThread) {
    const auto main_id = std::this_thread::get_id();
    std::thread::id ran_on;
    bool was_main = false;
    std::jthread poster([&] {
        EXPECT_FALSE(is_main_thread());
        post_to_main([&] {
            ran_on = std::this_thread::get_id();
            was_main = is_main_thread();
        });
        // Posted from the same thread right after the work, so the quit is queued after it.
        post_quit();
    });
    run_loop();
    EXPECT_EQ(ran_on, main_id);
    EXPECT_TRUE(was_main);
}

TEST_F(MainThreadTest, ThrowingFunctionIsReportedOnceAndTheLoopKeepsRunning) {
    bool later_ran = false;
    CaptureStderr();
    // The line of the next statement, which the report must name as file:line.
    const auto posted_at = std::source_location::current().line() + 1;
    post_to_main([] { throw std::runtime_error("posted work broke"); });
    post_to_main([&] { later_ran = true; });
    post_quit();
    run_loop();
    const std::string written = GetCapturedStderr();
    EXPECT_TRUE(later_ran);
    const std::string line = "main-loop call posted at tests/unit/app/main_thread_test.cpp:" +
                             std::to_string(posted_at) + " failed: posted work broke\n";
    EXPECT_NE(written.find(line), std::string::npos) << written;
    // The only newline is the last character, so exactly one line was written.
    EXPECT_EQ(written.find('\n'), written.size() - 1) << "one line: " << written;
}

}  // namespace
}  // namespace pelorin
