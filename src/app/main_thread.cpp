/*
 * Queues work onto the GLib main loop from any thread and tells whether the caller is the thread
 * that mark_main_thread recorded. post_to_main boxes the function with its call site; run_posted
 * runs it once through run_guarded, and destroy_posted frees the box.
 */
#include "app/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

#include "base/report.h"

namespace pelorin {
namespace {

// A default id matches no running thread, so is_main_thread is false everywhere until
// mark_main_thread runs.
std::atomic<std::thread::id> g_main_thread{};

struct Posted {
    std::function<void()> function;
    std::source_location where;
};

gboolean run_posted(gpointer data) noexcept {
    auto& posted = *static_cast<Posted*>(data);
    run_guarded([&posted] { return handed_over_at("main-loop call posted", posted.where); },
                posted.function);
    // One run only; GLib then removes the source and calls destroy_posted.
    return G_SOURCE_REMOVE;
}

void destroy_posted(gpointer data) noexcept { delete static_cast<Posted*>(data); }

}  // namespace

void mark_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool is_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> function, std::source_location where) {
    auto* owned = new Posted{std::move(function), where};
    // From here GLib owns `owned`.
    g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted, owned, &destroy_posted);
}

}  // namespace pelorin
