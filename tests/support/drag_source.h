// A window of the test program from which the pointer drags one file address, as a file
// manager's window would: xdotool presses the first button over its box and moves on.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace pelorin::testing {

class DragSource {
public:
    // `uri`: the file address the box hands out; `size`: the box's width and height.
    DragSource(std::string uri, int size);
    ~DragSource();
    DragSource(const DragSource&) = delete;
    DragSource& operator=(const DragSource&) = delete;

    // Shows the source at the screen's top left and `target` (640 by 480) at x 300 beside
    // it, and waits until both stand there, so that pointer positions land where the
    // test means them. False when they did not within 10 seconds.
    bool place_beside(GtkWindow* target);

private:
    GtkWidget* m_window = nullptr;
    std::string m_uri;
};

}  // namespace pelorin::testing
