#include "bridge/call_order.h"

#include <glib.h>

#include <map>
#include <string>
#include <utility>

#include "base/check.h"
#include "base/report.h"

namespace pelorin::bridge {

struct CallOrder::TurnState {
    TurnState(std::shared_ptr<CallOrder> order_, std::shared_ptr<Place> place_)
        : order(std::move(order_)), place(std::move(place_)) {}
    TurnState(const TurnState&) = delete;
    TurnState& operator=(const TurnState&) = delete;

    ~TurnState() {
        if (taken) {
            return;
        }
        if (is_main_thread()) {
            order->settle(*place, {});
        } else {
            post_to_main([order = order, place = place] { order->settle(*place, {}); });
        }
    }

    std::shared_ptr<CallOrder> order;
    std::shared_ptr<Place> place;
    bool taken = false;
};

CallOrder::Turn CallOrder::arrive() {
    auto place = std::make_shared<Place>();
    m_line.push_back(place);
    return Turn(std::make_shared<TurnState>(shared_from_this(), std::move(place)));
}

void CallOrder::Turn::take(std::function<void()> action) const {
    PELORIN_CHECK(is_main_thread() && !m_state->taken, "a page call's turn taken twice");
    m_state->taken = true;
    m_state->order->settle(*m_state->place, std::move(action));
}

void CallOrder::settle(Place& place, std::function<void()> action) {
    place.action = std::move(action);
    place.ready = true;
    run_ready();
}

CallOrder::~CallOrder() {
    if (m_next_turn_source != 0) {
        g_source_remove(m_next_turn_source);
    }
}

// A call leaves the line before its action runs: a command that turns the main loop
// (and so lets further calls arrive and run) finds the line as it should be. A burst of
// calls that each hold the loop a while (a large context menu each) so holds it no
// longer than its longest call.
void CallOrder::run_ready() {
    if (m_next_turn_source != 0) {
        return;
    }
    // Dropped calls make way at once: they do no work.
    while (!m_line.empty() && m_line.front()->ready && !m_line.front()->action) {
        m_line.pop_front();
    }
    if (m_line.empty() || !m_line.front()->ready) {
        return;
    }
    std::function<void()> action = std::move(m_line.front()->action);
    m_line.pop_front();
    wait_for_next_turn();
    run_guarded("handling a page call", action);
}

void CallOrder::wait_for_next_turn() {
    auto* order = new std::weak_ptr<CallOrder>(weak_from_this());
    m_next_turn_source = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) noexcept -> gboolean {
            if (auto self = static_cast<std::weak_ptr<CallOrder>*>(data)->lock()) {
                self->m_next_turn_source = 0;
                self->run_ready();
            }
            return G_SOURCE_REMOVE;
        },
        order, [](gpointer data) noexcept { delete static_cast<std::weak_ptr<CallOrder>*>(data); });
}

namespace {

struct CallOrders {
    std::map<std::pair<std::string, CallPath>, std::shared_ptr<CallOrder>> lines;
};

}  // namespace

std::shared_ptr<CallOrder> call_order(Application& app, const Window& window, CallPath path) {
    auto orders = app.state_or_make<CallOrders>([] { return new CallOrders; });
    auto& order = orders->lines[{window.webview_label(), path}];
    if (!order) {
        order = std::make_shared<CallOrder>();
    }
    return order;
}

}  // namespace pelorin::bridge
