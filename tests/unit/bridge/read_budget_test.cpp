// How much page-call text is read at once: readers that do not fit wait in the order
// they asked, each share given back lets the next ones start, and a reader larger than
// the whole budget still gets through, alone.
#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "app/main_thread.h"
#include "bridge/read_budget.h"

namespace pelorin::bridge {
namespace {

constexpr std::size_t mib = 1024 * 1024;
constexpr std::size_t budget_mib = read_budget_bytes / mib;

struct Step {
    enum Action { ask, give_back, give_back_on_a_worker } action;
    int reader;
    std::size_t mib;           // asked for (ask only)
    std::vector<int> started;  // every reader started so far, in order, after the step
    std::size_t in_use_mib;    // the bytes out after the step
};

struct Row {
    std::string_view name;
    std::vector<Step> steps;
};

TEST(ReadBudgetTest, ReadersStartInTheOrderAskedAsSharesComeBack) {
    mark_main_thread();
    const std::vector<Row> rows{
        {"a reader that does not fit waits; one behind it waits too, though it would fit",
         {{Step::ask, 1, 40, {1}, 40},
          {Step::ask, 2, 30, {1}, 40},
          {Step::ask, 3, 1, {1}, 40},
          {Step::give_back, 1, 0, {1, 2, 3}, 31},
          {Step::give_back, 3, 0, {1, 2, 3}, 30},
          {Step::give_back, 2, 0, {1, 2, 3}, 0}}},
        {"readers that fit side by side start at once",
         {{Step::ask, 1, budget_mib / 2, {1}, budget_mib / 2},
          {Step::ask, 2, budget_mib / 2, {1, 2}, budget_mib},
          {Step::give_back, 2, 0, {1, 2}, budget_mib / 2},
          {Step::give_back, 1, 0, {1, 2}, 0}}},
        {"a reader larger than the budget starts when nothing else is out",
         {{Step::ask, 1, budget_mib * 3, {1}, budget_mib * 3},
          {Step::ask, 2, 1, {1}, budget_mib * 3},
          {Step::give_back, 1, 0, {1, 2}, 1},
          {Step::give_back, 2, 0, {1, 2}, 0}}},
        {"a reader larger than the budget waits for every share out, then runs alone",
         {{Step::ask, 1, 1, {1}, 1},
          {Step::ask, 2, 1, {1, 2}, 2},
          {Step::ask, 3, budget_mib * 3, {1, 2}, 2},
          {Step::ask, 4, 1, {1, 2}, 2},
          {Step::give_back, 1, 0, {1, 2}, 1},
          {Step::give_back, 2, 0, {1, 2, 3}, budget_mib * 3},
          {Step::give_back, 3, 0, {1, 2, 3, 4}, 1},
          {Step::give_back, 4, 0, {1, 2, 3, 4}, 0}}},
        {"a share given back on a worker thread starts the next reader on the main loop",
         {{Step::ask, 1, budget_mib, {1}, budget_mib},
          {Step::ask, 2, 1, {1}, budget_mib},
          {Step::give_back_on_a_worker, 1, 0, {1, 2}, 1},
          {Step::give_back, 2, 0, {1, 2}, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto budget = std::make_shared<ReadBudget>();
        std::vector<int> started;
        std::map<int, std::shared_ptr<ReadBudget::Share>> shares;
        for (std::size_t index = 0; index < row.steps.size(); ++index) {
            const Step& step = row.steps[index];
            SCOPED_TRACE(index);
            switch (step.action) {
                case Step::ask:
                    budget->ask(step.mib * mib, [&, reader = step.reader](auto share) {
                        EXPECT_TRUE(is_main_thread());
                        started.push_back(reader);
                        shares[reader] = std::move(share);
                    });
                    break;
                case Step::give_back: shares.erase(step.reader); break;
                case Step::give_back_on_a_worker: {
                    auto share = std::move(shares.at(step.reader));
                    shares.erase(step.reader);
                    std::thread([share = std::move(share)]() mutable { share.reset(); }).join();
                    break;
                }
            }
            // Waiting readers start in turns of the main loop of their own.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            EXPECT_EQ(started, step.started);
            EXPECT_EQ(budget->in_use(), step.in_use_mib * mib);
        }
    }
}

}  // namespace
}  // namespace pelorin::bridge
