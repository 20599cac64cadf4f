#include "bridge/call_order.h"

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

// A call leaves the line before its action runs: a command that turns the main loop
// (and so lets further calls arrive and run) finds the line as it should be.
void CallOrder::run_ready() {
    while (!m_line.empty() && m_line.front()->ready) {
        std::function<void()> action = std::move(m_line.front()->action);
        m_line.pop_front();
        if (action) {
            run_guarded("handling a page call", action);
        }
    }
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
