// How much page-call text the shell reads and parses at once, across every call of every
// web view. A long body or message takes its share before it is read; one that does not
// fit waits until earlier ones are over, in the order they asked. Each read is bounded
// on its own (call_size_limit), but many at once would hold the main loop in turn after
// turn and add up in memory.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "app/application.h"
#include "protocol/bridge_request.h"

namespace pelorin::bridge {

// Two calls of the largest size at once.
inline constexpr std::size_t read_budget_bytes = 2 * call_size_limit;

class ReadBudget : public std::enable_shared_from_this<ReadBudget> {
public:
    // A share of the budget, given back when the last copy goes (on any thread).
    class Share;

    // Runs `start(share)` once `bytes` fit beside the shares out: at once when they fit
    // and nothing waits, else on the main loop in the order asked. A share of a reader
    // that asks while nothing is out is always given, whatever its size. Main thread.
    void ask(std::size_t bytes, std::function<void(std::shared_ptr<Share>)> start);

    // The bytes out now; any thread.
    std::size_t in_use() const;

private:
    struct Waiting {
        std::size_t bytes;
        std::function<void(std::shared_ptr<Share>)> start;
    };

    std::shared_ptr<Share> take(std::size_t bytes);  // m_mutex held
    void give_back(std::size_t bytes);
    void start_waiting();

    mutable std::mutex m_mutex;
    std::size_t m_in_use = 0;
    std::deque<Waiting> m_waiting;
    bool m_start_posted = false;
};

class ReadBudget::Share {
public:
    Share(std::shared_ptr<ReadBudget> budget, std::size_t bytes)
        : m_budget(std::move(budget)), m_bytes(bytes) {}
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share() { m_budget->give_back(m_bytes); }

private:
    std::shared_ptr<ReadBudget> m_budget;
    std::size_t m_bytes;
};

// The application's budget, made on first use. Main thread.
std::shared_ptr<ReadBudget> read_budget(Application& app);

}  // namespace pelorin::bridge
