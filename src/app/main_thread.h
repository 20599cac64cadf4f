// Posting work to the GTK main loop from any thread.
#pragma once

#include <functional>
#include <source_location>

namespace pelorin {

// Remembers the calling thread as the main thread. Called once, before GTK starts.
void mark_main_thread();
bool is_main_thread();

// Runs the function on the main loop's next iteration. Safe from any thread; never runs
// inline, so a caller on the main thread does not re-enter its own handlers. Whatever
// the function throws is reported on standard error with where it was posted, and the
// loop goes on.
void post_to_main(std::function<void()> function,
                  std::source_location where = std::source_location::current());

}  // namespace pelorin
