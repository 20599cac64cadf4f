// Page calls reach the commands in the order they arrived, whenever each of them is read.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "app/main_thread.h"
#include "bridge/call_order.h"

namespace pelorin::bridge {
namespace {

class CallOrderTest : public ::testing::Test {
protected:
    void SetUp() override { mark_main_thread(); }

    std::function<void()> record(int call) {
        return [this, call] { ran.push_back(call); };
    }

    std::shared_ptr<CallOrder> line = std::make_shared<CallOrder>();
    std::vector<int> ran;
};

TEST_F(CallOrderTest, CallsRunInTheOrderTheyArrivedWhicheverIsReadFirst) {
    auto first = line->arrive();
    auto second = line->arrive();
    auto third = line->arrive();
    third.take(record(3));
    second.take(record(2));
    EXPECT_TRUE(ran.empty()) << "the first call is still being read";
    first.take(record(1));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    // With nothing in front of it, a call runs as it is taken.
    line->arrive().take(record(4));
    EXPECT_EQ(ran.back(), 4);
}

// A call that is dropped (its turn let go untaken) makes way for the calls behind it,
// also when its last holder lets go of it on a worker thread.
TEST_F(CallOrderTest, ADroppedCallMakesWayWhereverItIsLetGo) {
    std::optional<CallOrder::Turn> dropped(line->arrive());
    line->arrive().take(record(1));
    dropped.reset();
    EXPECT_EQ(ran, (std::vector<int>{1}));

    std::optional<CallOrder::Turn> on_worker(line->arrive());
    line->arrive().take(record(2));
    std::thread([turn = std::move(on_worker)]() mutable { turn.reset(); }).join();
    EXPECT_EQ(ran, (std::vector<int>{1})) << "made way on the worker thread";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ran.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// A command may turn the main loop, and calls that arrive meanwhile run then, still
// behind the ones that were waiting.
TEST_F(CallOrderTest, ACallThatArrivesWhileAnotherRunsRunsAfterTheWaitingOnes) {
    auto first = line->arrive();
    line->arrive().take(record(2));
    first.take([this] {
        ran.push_back(1);
        line->arrive().take(record(3));
    });
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace pelorin::bridge
