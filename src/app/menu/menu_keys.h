// Key presses in the menus the program shows, one at a time with GTK's idle work.
// GTK's accessibility support follows the keyboard focus from an idle handler, and ends
// the program when focus moves on twice before that handler has run: a key held down
// in a deep menu (each Right opening a further submenu, each Down moving within one)
// does that as soon as key presses queue up faster than the main loop turns. Main
// thread only, like GTK.
#pragma once

#include <gtk/gtk.h>

namespace pelorin {

// Key presses that reach the menu shell (a menu, a submenu, a menu bar) go to GTK one
// at a time: the next one only after the idle work of the one before has run. Those
// that arrive meanwhile wait, in order, and go on as soon as it has (up to a thousand
// or so; keys beyond those are dropped, as no keyboard sends them that fast). Keys that
// wait when the menu closes are dropped with it.
void pace_menu_keys(GtkWidget* shell);

}  // namespace pelorin
