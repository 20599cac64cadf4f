// A window of the test program from which the pointer drags one file address, as a file
// manager's window would: xdotool presses the first button over its box and moves on.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "base/signal.h"
#include "bridge_test_app.h"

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
};

namespace drag_source_detail {

inline bool stands_at(GtkWidget* window, int x, int y) {
    GdkWindow* surface = gtk_widget_get_window(window);
    if (!gtk_widget_get_mapped(window) || surface == nullptr) {
        return false;
    }
    int left = 0;
    int top = 0;
    gdk_window_get_origin(surface, &left, &top);
    return left == x && top == y;
}

}  // namespace drag_source_detail

inline DragSource::DragSource(std::string uri, int size)
    : m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    GtkWidget* box = gtk_event_box_new();
    gtk_widget_set_size_request(box, size, size);
    gtk_container_add(GTK_CONTAINER(m_window), box);
    GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
    connect<void(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint)>(
        box, "drag-data-get",
        [uri = std::move(uri)](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint) {
            gchar* uris[] = {const_cast<gchar*>(uri.c_str()), nullptr};
            gtk_selection_data_set_uris(data, uris);
        });
}

inline DragSource::~DragSource() { gtk_widget_destroy(m_window); }

inline bool DragSource::place_beside(GtkWindow* target) {
    gtk_window_move(GTK_WINDOW(m_window), 0, 0);
    gtk_widget_show_all(m_window);
    gtk_window_move(target, 300, 0);
    gtk_window_resize(target, 640, 480);
    gtk_window_present(target);
    return spin_until(
        [&] {
            GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(target));
            return drag_source_detail::stands_at(m_window, 0, 0) &&
                   drag_source_detail::stands_at(GTK_WIDGET(target), 300, 0) &&
                   gdk_window_get_width(surface) == 640 && gdk_window_get_height(surface) == 480;
        },
        std::chrono::seconds(10));
}

}  // namespace pelorin::testing
