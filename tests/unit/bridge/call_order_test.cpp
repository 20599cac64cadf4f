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

    // Turns the main loop until `count` calls have run (or ten seconds passed).
    void run_until(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ran.size() < count && std::chrono::steady_clock::now() < deadline) {
            g_main_context_iteration(nullptr, FALSE);
        }
    }
    // Turns the main loop until nothing is left to do.
    static void drain() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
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
    EXPECT_EQ(ran, (std::vector<int>{1})) << "one call a turn of the main loop";
    run_until(3);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    // With nothing in front of it, a call runs as it is taken.
    drain();
    line->arrive().take(record(4));
    EXPECT_EQ(ran.back(), 4);
}

// Calls that arrive together run one a turn of the main loop, in order; what GTK does
// at higher priorities (input, drawing) runs between them. A dropped call takes no turn.
TEST_F(CallOrderTest, ABurstRunsOneCallATurnWithInputAndDrawingBetween) {
    drain();
    std::vector<CallOrder::Turn> turns;
    for (int i = 0; i < 5; ++i) {
        turns.push_back(line->arrive());
    }
    std::optional<CallOrder::Turn> dropped(line->arrive());
    auto last = line->arrive();
    int drawn = 0;
    auto draw_soon = [&drawn] {
        g_idle_add_full(
            G_PRIORITY_HIGH_IDLE + 20,
            [](gpointer data) noexcept -> gboolean {
                ++*static_cast<int*>(data);
                return G_SOURCE_REMOVE;
            },
            &drawn, nullptr);
    };
    std::vector<int> drawn_before;
    for (int i = 4; i >= 0; --i) {
        turns[static_cast<std::size_t>(i)].take([&, i] {
            ran.push_back(i);
            drawn_before.push_back(drawn);
            draw_soon();
        });
    }
    dropped.reset();
    last.take(record(5));
    EXPECT_EQ(ran, (std::vector<int>{0}));
    for (std::size_t turn = 1; turn <= 5; ++turn) {
        // A burst: the turn is taken once per call, the drawing each time before it.
        run_until(turn + 1);
        EXPECT_EQ(ran.size(), turn + 1);
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(drawn_before, (std::vector<int>{0, 1, 2, 3, 4})) << "drawing ran between the calls";
}

// A call that is dropped (its turn let go untaken) makes way for the calls behind it,
// also when its last holder lets go of it on a worker thread.
TEST_F(CallOrderTest, ADroppedCallMakesWayWhereverItIsLetGo) {
    std::optional<CallOrder::Turn> dropped(line->arrive());
    line->arrive().take(record(1));
    dropped.reset();
    EXPECT_EQ(ran, (std::vector<int>{1}));
    drain();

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
    run_until(3);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace pelorin::bridge
