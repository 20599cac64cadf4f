// The menu windows of this process that are on screen, for the menu tests and
// benchmarks. Header only: it needs GTK, which the rest of the test support does not.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>

namespace pelorin::testing {

// Context menu (and submenu) windows mapped now.
inline std::size_t mapped_menus() {
    GList* toplevels = gtk_window_list_toplevels();
    std::size_t count = 0;
    for (GList* l = toplevels; l != nullptr; l = l->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
        if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) {
            ++count;
        }
    }
    g_list_free(toplevels);
    return count;
}

}  // namespace pelorin::testing
