// Posting work to the GTK main loop from any thread.
#pragma once

#include <functional>

namespace pelorin {

// Remembers the calling thread as the main thread. Called once, before GTK starts.
void mark_main_thread();
bool is_main_thread();

// Runs the function on the main loop's next iteration. Safe from any thread; never runs
// inline, so a caller on the main thread does not re-enter its own handlers.
void post_to_main(std::function<void()> function);

}  // namespace pelorin
