#include "app/task_runtime.h"

#include <algorithm>

namespace pelorin {

TaskRuntime::TaskRuntime(unsigned workers)
    : m_worker_count(workers != 0 ? workers
                                  : std::max(2u, std::thread::hardware_concurrency())) {}

TaskRuntime::~TaskRuntime() {
    for (auto& worker : m_workers) {
        worker.request_stop();
    }
    m_ready.notify_all();
    // jthread joins on destruction; queued tasks that never started are dropped.
}

void TaskRuntime::start_workers() {
    m_workers.reserve(m_worker_count);
    for (unsigned i = 0; i < m_worker_count; ++i) {
        m_workers.emplace_back([this](std::stop_token stop) { work(stop); });
    }
}

void TaskRuntime::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_workers.empty()) {
            start_workers();
        }
        m_queue.push_back(std::move(task));
    }
    m_ready.notify_one();
}

void TaskRuntime::work(std::stop_token stop) {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            if (!m_ready.wait(lock, stop, [this] { return !m_queue.empty(); })) {
                return;
            }
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
    }
}

}  // namespace pelorin
