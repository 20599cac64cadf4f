/*
 * Admits page-call reads against one byte budget. A reader gets a Share at once or waits in a
 * queue; when a Share's last copy goes, give_back posts a single start_waiting to the main loop,
 * which starts queued readers in order for as long as they fit.
 */
#include "bridge/read_budget.h"

#include <utility>

#include "app/main_thread.h"
#include "base/report.h"

namespace pelorin::bridge {

// The Share holds the budget through shared_from_this, so the budget must already be owned by a
// shared_ptr.
std::shared_ptr<ReadBudget::Share> ReadBudget::take(std::size_t bytes) {
    m_in_use += bytes;
    return std::make_shared<Share>(shared_from_this(), bytes);
}

void ReadBudget::ask(std::size_t bytes, std::function<void(std::shared_ptr<Share>)> start) {
    std::shared_ptr<Share> share;
    {
        std::lock_guard lock(m_mutex);
        // A non-empty queue makes even a fitting call wait, which keeps the asking order. With a
        // budget of 2L and L in use, asking for L fits, while asking for L+1 waits.
        if (!m_waiting.empty() || (m_in_use != 0 && m_in_use + bytes > read_budget_bytes)) {
            m_waiting.push_back({bytes, std::move(start)});
            return;
        }
        share = take(bytes);
    }
    // Called after the lock is released, because start may ask again or drop a share, and both of
    // those lock m_mutex.
    start(std::move(share));
}

std::size_t ReadBudget::in_use() const {
    std::lock_guard lock(m_mutex);
    return m_in_use;
}

void ReadBudget::give_back(std::size_t bytes) {
    std::lock_guard lock(m_mutex);
    m_in_use -= bytes;
    if (m_waiting.empty() || m_start_posted) {
        return;
    }
    // Never from inside the reader that gives its share back: the next one starts in a
    // turn of the main loop of its own.
    m_start_posted = true;
    post_to_main([budget = shared_from_this()] { budget->start_waiting(); });
}

void ReadBudget::start_waiting() {
    for (;;) {
        std::function<void(std::shared_ptr<Share>)> start;
        std::shared_ptr<Share> share;
        {
            std::lock_guard lock(m_mutex);
            // Cleared before the check, so a later give_back can post a fresh drain if this one
            // stops early.
            m_start_posted = false;
            if (m_waiting.empty() ||
                (m_in_use != 0 && m_in_use + m_waiting.front().bytes > read_budget_bytes)) {
                return;
            }
            start = std::move(m_waiting.front().start);
            share = take(m_waiting.front().bytes);
            m_waiting.pop_front();
        }
        run_guarded("starting to read a page call", [&] { start(std::move(share)); });
    }
}

std::shared_ptr<ReadBudget> read_budget(Application& app) {
    return app.state_or_make<ReadBudget>([] { return new ReadBudget; });
}

}  // namespace pelorin::bridge
