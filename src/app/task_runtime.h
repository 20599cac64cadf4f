// The asynchronous task runtime: a small pool of worker threads for page commands that
// run off the main thread. Tasks never touch GTK; they post their results back with
// post_to_main.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelorin {

class TaskRuntime {
public:
    explicit TaskRuntime(unsigned workers = 0);
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Queues the task; workers start lazily on the first task.
    void spawn(std::function<void()> task);

private:
    void start_workers();
    void work(std::stop_token stop);

    unsigned m_worker_count;
    std::mutex m_mutex;
    std::condition_variable_any m_ready;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::jthread> m_workers;
};

}  // namespace pelorin
