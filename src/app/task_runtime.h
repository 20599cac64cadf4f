// The asynchronous task runtime: a small pool of worker threads for page commands that
// run off the main thread. Tasks never touch GTK; they post their results back with
// post_to_main.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <source_location>
#include <thread>
#include <vector>

namespace pelorin {

class TaskRuntime {
public:
    // `workers` threads, or one per processor (at least two) for 0.
    explicit TaskRuntime(unsigned workers = 0);
    // Runs every task still queued, then joins the workers: a page call already accepted
    // is answered (or its answer posted) rather than silently lost, so destroying the
    // runtime waits for the slowest of them.
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Queues the task; workers start lazily on the first task. Tasks start in the order
    // they were queued (with one worker they also finish in that order). What a task
    // throws is reported on standard error with where it was queued; the worker goes on
    // with the next task.
    void spawn(std::function<void()> task,
               std::source_location where = std::source_location::current());

private:
    struct Task {
        std::function<void()> function;
        std::source_location where;
    };

    void start_workers();
    void work(std::stop_token stop);

    unsigned m_worker_count;
    std::mutex m_mutex;
    std::condition_variable_any m_ready;
    std::deque<Task> m_queue;
    std::vector<std::jthread> m_workers;
};

}  // namespace pelorin
