// The order of the page calls of one web view. Calls reach the common handling in the
// order in which the web view delivered them, also when reading one takes longer than
// the main loop may wait: a long body or message is read in slices of the main loop and
// parsed on a worker, and the calls that arrived after it wait for it rather than
// overtaking it (a page's notifications stay in the page's order). The line runs one
// call a turn of the main loop: input and drawing go on between the calls of a burst.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "app/application.h"
#include "app/main_thread.h"
#include "base/report.h"
#include "base/result.h"

namespace pelorin::bridge {

// Text up to this size is parsed at once on the main thread (a few milliseconds at
// most); longer text on the task runtime.
inline constexpr std::size_t main_thread_read_bytes = 256 * 1024;

// Main thread only, but for letting go of a Turn.
class CallOrder : public std::enable_shared_from_this<CallOrder> {
public:
    class Turn;

    CallOrder() = default;
    CallOrder(const CallOrder&) = delete;
    CallOrder& operator=(const CallOrder&) = delete;
    ~CallOrder();

    // A place at the end of the line for a call that has just arrived.
    Turn arrive();

private:
    struct Place {
        std::function<void()> action;
        bool ready = false;
    };
    struct TurnState;

    void settle(Place& place, std::function<void()> action);
    // Runs the call at the front when it is ready and no call has run in this turn of
    // the main loop; the next one waits for the next turn (an idle source, so that
    // input and drawing, which GTK runs at higher priorities, come first).
    void run_ready();
    void wait_for_next_turn();

    std::deque<std::shared_ptr<Place>> m_line;
    // Set while the call that ran last waits for the next turn of the loop.
    unsigned m_next_turn_source = 0;
};

// The place of one call in its web view's line; copies share it. `take(action)` hands
// over what to do with the call (dispatch it, answer its reading error, log its wrong
// key): it runs at once when every call before it has had its turn and none ran in
// this turn of the main loop, else on a later turn, one call a turn. A place that no copy took when
// the last copy goes (the call was dropped) just makes way. Taken on the main thread; the last copy
// may go on a worker thread, and then makes way through the main loop.
class CallOrder::Turn {
public:
    void take(std::function<void()> action) const;

private:
    friend class CallOrder;
    explicit Turn(std::shared_ptr<TurnState> state) : m_state(std::move(state)) {}

    std::shared_ptr<TurnState> m_state;
};

// The two ways into the shell keep a line each. A page sends by one of them at a time, so
// each line holds its calls in the page's order; and calls that any frame can send
// without the key (handler messages, read before their key is known) never wait in
// front of the page's own scheme calls (whose key is checked before they join).
enum class CallPath { scheme, message_handler };

// The line of the window's web view for the path, made on first use. Main thread.
std::shared_ptr<CallOrder> call_order(Application& app, const Window& window, CallPath path);

// Holds an object whose last reference must go on the main thread (it holds web view
// objects). Copies share it; the last one let go on another thread sends it to the main
// loop to be released there.
template <class T>
class MainThreadShared {
public:
    explicit MainThreadShared(T value) : m_value(std::make_shared<T>(std::move(value))) {}
    MainThreadShared(const MainThreadShared&) = default;
    MainThreadShared(MainThreadShared&&) noexcept = default;
    MainThreadShared& operator=(const MainThreadShared&) = delete;
    MainThreadShared& operator=(MainThreadShared&&) = delete;
    ~MainThreadShared() {
        if (m_value && m_value.use_count() == 1 && !is_main_thread()) {
            post_to_main([value = std::move(m_value)] {});
        }
    }
    T& operator*() const { return *m_value; }
    T* operator->() const { return m_value.get(); }

private:
    std::shared_ptr<T> m_value;
};

// Runs `read()`, which returns a Result, on the application's task runtime, then
// `finish(result)` on the main thread; what `read` throws becomes the result's error.
// `finish` is let go on the main thread (see MainThreadShared).
template <class Read, class Finish>
void read_off_main_loop(Application& app, Read read, Finish finish) {
    app.tasks().spawn(
        [read = std::move(read), finish = MainThreadShared<Finish>(std::move(finish))]() mutable {
            using Outcome = std::invoke_result_t<Read&>;
            Outcome result = [&]() -> Outcome {
                try {
                    return read();
                } catch (...) {
                    return fail(describe_current_exception());
                }
            }();
            // Moved, never copied, from thread to thread: only then is the last holder known.
            post_to_main([finish = std::move(finish), result = std::move(result)]() mutable {
                (*finish)(std::move(result));
            });
        });
}

}  // namespace pelorin::bridge
