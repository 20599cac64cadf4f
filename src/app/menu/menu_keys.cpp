#include "app/menu/menu_keys.h"

#include <cstddef>
#include <deque>

#include "base/glib_ptr.h"
#include "base/signal.h"

namespace pelorin {
namespace {

// The most key presses that wait: far more than a keyboard's repeat sends while a deep
// menu opens level by level (a walk of 240 keys sent one a millisecond waits here).
constexpr std::size_t kMaxWaitingKeys = 1024;

using EventPtr = GOwner<GdkEvent, gdk_event_free>;

// Shared by every menu: one keyboard, and only one menu holds it at a time.
struct KeyPacing {
    // Set from a key press given to GTK until the main loop has run its idle work.
    guint settle_source = 0;
    std::deque<EventPtr> waiting;
    // The key press given to GTK last, until its idle work has run: on its way from the
    // menu that holds the keyboard to the menu bar it started from it meets several
    // paced shells, as the same event.
    struct Passed {
        const GdkEvent* event = nullptr;
        guint32 time = 0;
        guint keyval = 0;
        guint16 keycode = 0;
        bool operator==(const Passed&) const = default;
    };
    Passed passed{};
};

KeyPacing::Passed passed_of(const GdkEvent* event) {
    return {event, event->key.time, event->key.keyval, event->key.hardware_keycode};
}

KeyPacing& pacing() {
    static auto* state = new KeyPacing;  // main thread only; lives as long as the program
    return *state;
}

void settle_after_idle_work();

// GTK's idle work (its accessibility focus handler among it) runs at the default idle
// priority; this runs after it and gives GTK the key that waited longest.
gboolean on_settled(gpointer) noexcept {
    KeyPacing& state = pacing();
    state.settle_source = 0;
    state.passed = {};
    if (state.waiting.empty()) {
        return G_SOURCE_REMOVE;
    }
    EventPtr next = std::move(state.waiting.front());
    state.waiting.pop_front();
    GtkWidget* target = gtk_get_event_widget(next.get());
    if (target == nullptr || !gtk_widget_get_mapped(target)) {
        // The menu it was meant for has closed; so were the keys behind it.
        state.waiting.clear();
        return G_SOURCE_REMOVE;
    }
    // Comes back through the menu's handler, which lets it through and waits again.
    gtk_main_do_event(next.get());
    if (state.settle_source == 0 && !state.waiting.empty()) {
        settle_after_idle_work();  // it reached no paced menu: the others still go on
    }
    return G_SOURCE_REMOVE;
}

void settle_after_idle_work() {
    pacing().settle_source = g_idle_add_full(G_PRIORITY_LOW, &on_settled, nullptr, nullptr);
}

gboolean pace_key(GdkEvent* event) {
    KeyPacing& state = pacing();
    if (state.settle_source != 0 && passed_of(event) == state.passed) {
        return FALSE;  // the key let through, further on its way
    }
    if (state.settle_source != 0) {
        if (state.waiting.size() < kMaxWaitingKeys) {
            state.waiting.emplace_back(gdk_event_copy(event));
        }
        return TRUE;  // not yet: it waits
    }
    settle_after_idle_work();
    state.passed = passed_of(event);
    return FALSE;  // GTK handles it now
}

}  // namespace

void pace_menu_keys(GtkWidget* shell) {
    connect<gboolean(GtkWidget*, GdkEvent*)>(
        shell, "key-press-event", [](GtkWidget*, GdkEvent* event) { return pace_key(event); });
}

}  // namespace pelorin
