#include "app/task_runtime.h"

#include <algorithm>

#include "base/report.h"

namespace pelorin {

TaskRuntime::TaskRuntime(unsigned workers)
    : m_worker_count(workers != 0 ? workers : std::max(2u, std::thread::hardware_concurrency())) {}

TaskRuntime::~TaskRuntime() {
    // A stopped worker still takes tasks while the queue has any (the wait returns the
    // predicate's value), so the queue drains before the threads end; this includes
    // tasks that running tasks queue meanwhile (the worker list stays as it is, so such
    // a spawn starts no new thread).
    for (auto& worker : m_workers) {
        worker.request_stop();
    }
    m_ready.notify_all();
    for (auto& worker : m_workers) {
        worker.join();
    }
}

void TaskRuntime::start_workers() {
    m_workers.reserve(m_worker_count);
    for (unsigned i = 0; i < m_worker_count; ++i) {
        m_workers.emplace_back([this](std::stop_token stop) { work(stop); });
    }
}

void TaskRuntime::spawn(std::function<void()> task, std::source_location where) {
    {
        std::lock_guard lock(m_mutex);
        if (m_workers.empty()) {
            start_workers();
        }
        m_queue.push_back(Task{std::move(task), where});
    }
    m_ready.notify_one();
}

void TaskRuntime::work(std::stop_token stop) {
    while (true) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            if (!m_ready.wait(lock, stop, [this] { return !m_queue.empty(); })) {
                return;
            }
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // A thread's entry is a boundary too: an exception leaving it would end the
        // whole program.
        run_guarded([&task] { return handed_over_at("task queued", task.where); }, task.function);
    }
}

}  // namespace pelorin
