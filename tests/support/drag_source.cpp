/*
 * Builds a top-level window whose event box is a drag source for one URI, and places it beside a
 * target window for tests driven by the pointer. The box offers only text/uri-list, with a copy
 * action, on the first button, and its drag-data-get handler fills the selection with the URI.
 * place_beside requests positions and a size, then spins the main loop until the window system
 * reports them.
 */
#include "drag_source.h"

#include "base/signal.h"
#include "bridge_test_app.h"

namespace pelorin::testing {
namespace {

// The origin is known only for a mapped widget with a GdkWindow; an unmapped window never counts
// as placed.
bool stands_at(GtkWidget* window, int x, int y) {
    GdkWindow* surface = gtk_widget_get_window(window);
    if (!gtk_widget_get_mapped(window) || surface == nullptr) {
        return false;
    }
    int left = 0;
    int top = 0;
    gdk_window_get_origin(surface, &left, &top);
    return left == x && top == y;
}

}  // namespace

DragSource::DragSource(std::string uri, int size)
    : m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL)), m_uri(std::move(uri)) {
    GtkWidget* box = gtk_event_box_new();
    gtk_widget_set_size_request(box, size, size);
    gtk_container_add(GTK_CONTAINER(m_window), box);
    GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
    connect<void(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint)>(
        box, "drag-data-get",
        [uri = m_uri](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint) {
            // gtk_selection_data_set_uris takes a NULL-terminated array.
            gchar* uris[] = {const_cast<gchar*>(uri.c_str()), nullptr};
            gtk_selection_data_set_uris(data, uris);
        });
}

DragSource::~DragSource() { gtk_widget_destroy(m_window); }

bool DragSource::place_beside(GtkWindow* target) {
    gtk_window_move(GTK_WINDOW(m_window), 0, 0);
    gtk_widget_show_all(m_window);
    gtk_window_move(target, 300, 0);
    gtk_window_resize(target, 640, 480);
    gtk_window_present(target);
    // Moves and resizes are requests that the window manager may apply later, so they are polled
    // rather than assumed.
    return spin_until(
        [&] {
            GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(target));
            return stands_at(m_window, 0, 0) && stands_at(GTK_WIDGET(target), 300, 0) &&
                   gdk_window_get_width(surface) == 640 && gdk_window_get_height(surface) == 480;
        },
        std::chrono::seconds(10));
}

}  // namespace pelorin::testing
