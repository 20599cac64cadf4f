/*
 * Tests TaskRuntime, a fixed set of worker threads that run spawned tasks. Tests wait on promises
 * and on Gate to know when tasks have run. The destructor is expected to finish every queued task,
 * including tasks queued during shutdown, before it returns. A task that throws is reported on
 * stderr with the source line of its spawn, and its worker goes on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/task_runtime.h"

namespace pelorin {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A one-shot gate that tasks wait on.
class Gate {
public:
    // The flag is set under the mutex and waiters are woken after it is released. A waiter that
    // arrives later sees the flag and does not block.
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        // The predicate covers spurious wakeups and an open that came before the wait.
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

TEST(TaskRuntime, RunsEveryTaskOnWorkerThreads) {
    constexpr int count = 64;
    std::atomic<int> done{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::promise<void> all_done;
    TaskRuntime runtime(3);
    for (int i = 0; i < count; ++i) {
        runtime.spawn([&] {
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            // fetch_add returns the old value, so only the 64th finishing task sets the promise;
            // setting it twice would throw.
            if (done.fetch_add(1) + 1 == count) {
                all_done.set_value();
            }
        });
    }
    all_done.get_future().wait();
    std::lock_guard lock(mutex);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    // At most the three workers ran tasks, and never the test's thread.
    EXPECT_LE(threads.size(), 3u);
}

TEST(TaskRuntime, OneWorkerRunsTasksInTheOrderTheyWereQueued) {
    std::vector<int> order;
    {
        // Scoped so the destructor runs every queued task before order is checked.
        TaskRuntime runtime(1);
        for (int i = 0; i < 100; ++i) {
            runtime.spawn([&order, i] { order.push_back(i); });  // one worker: no race
        }
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

// Shutting down must not lose accepted work: the tasks still queued when the runtime
// is destroyed run (and so does what they queue themselves) before the destructor ends.
TEST(TaskRuntime, ShutdownRunsTheTasksStillQueued) {
    // Opens the gate only once destruction starts and then destroys the runtime. The blocked first
    // task holds the only worker until then, so the ten tasks are still queued when shutdown
    // begins.
    struct Owner {
        Gate* destroying;
        std::unique_ptr<TaskRuntime> runtime = std::make_unique<TaskRuntime>(1);
        ~Owner() {
            destroying->open();
            runtime.reset();
        }
    };
    Gate destroying;
    std::atomic<int> ran{0};
    std::unique_ptr<Owner> owner(new Owner{&destroying});
    TaskRuntime& runtime = *owner->runtime;
    // Holds the only worker until the destruction has begun, so the others are still
    // queued then.
    runtime.spawn([&destroying] { destroying.wait(); });
    for (int i = 0; i < 10; ++i) {
        runtime.spawn([&ran, &runtime, i] {
            ++ran;
            if (i == 9) {
                // The last task queues one more while the runtime is being destroyed; it must run
                // too.
                runtime.spawn([&ran] { ++ran; });
            }
        });
    }
    owner.reset();
    // Ten queued tasks plus the one queued during shutdown.
    EXPECT_EQ(ran.load(), 11);
}

TEST(TaskRuntime, ThrowingTaskIsReportedOnceAndTheWorkerGoesOn) {
    CaptureStderr();
    std::promise<void> next_ran;
    std::uint_least32_t queued_at = 0;
    {
        TaskRuntime runtime(1);
        // The line of the first spawn; the throw 7 on the next line is expected at queued_at + 1.
        queued_at = std::source_location::current().line() + 1;
        runtime.spawn([] { throw std::runtime_error("task broke"); });
        runtime.spawn([] { throw 7; });
        runtime.spawn([&next_ran] { next_ran.set_value(); });
        // With one worker running in order, this returns only after both throwing tasks have been
        // handled.
        next_ran.get_future().wait();
    }
    const std::string written = GetCapturedStderr();
    const std::string first =
        "task queued at tests/unit/app/task_runtime_test.cpp:" + std::to_string(queued_at) +
        " failed: task broke\n";
    EXPECT_NE(written.find(first), std::string::npos) << written;
    // The message must appear once only, not once more after the first match.
    EXPECT_EQ(written.find(first, written.find(first) + 1), std::string::npos) << written;
    EXPECT_NE(written.find(":" + std::to_string(queued_at + 1) +
                           " failed: an exception that is not a std::exception\n"),
              std::string::npos)
        << written;
}

}  // namespace
}  // namespace pelorin
