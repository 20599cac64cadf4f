/*
 * Holds the labels of the standard menu items and runs their actions. run_predefined_action finds
 * the window an item acts on from the activated menu widget, climbing attach widgets and parents
 * to a toplevel, or takes the active or first window for a menu with no window. It then
 * dispatches. Editing commands go to a focused GTK editable when there is one, else to the web
 * view. Window items act on the GTK window, and zoom items scale the web view's zoom level. About
 * builds a dialog from AboutInfo.
 */
#include "app/menu/predefined.h"

#include <webkit2/webkit2.h>

#include <array>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/window.h"
#include "base/glib_ptr.h"

namespace pelorin {

namespace {

// Labels of the desktop's menu layer, in the order of the items; "&" marks the mnemonic.
constexpr auto kLabels = std::to_array<std::string_view>({
    "",                       // Separator
    "",                       // SectionHeader
    "&Copy",                  // Copy
    "Cu&t",                   // Cut
    "&Paste",                 // Paste
    "Paste and Match Style",  // PasteAndMatchStyle
    "&Delete",                // Delete
    "Select &All",            // SelectAll
    "Undo",                   // Undo
    "Redo",                   // Redo
    "&Minimize",              // Minimize
    "Ma&ximize",              // Maximize
    "Zoom",                   // Zoom
    "Actual Size",            // ActualSize
    "Zoom In",                // ZoomIn
    "Zoom Out",               // ZoomOut
    "Toggle Full Screen",     // Fullscreen
    "&Hide",                  // Hide
    "Hide Others",            // HideOthers
    "Show All",               // ShowAll
    "C&lose Window",          // CloseWindow
    "&Quit",                  // Quit
    "&About",                 // About
    "Services",               // Services
    "Bring All to Front",     // BringAllToFront
    "Start Speaking",         // StartSpeaking
    "Stop Speaking",          // StopSpeaking
    "Start Dictation…",       // StartDictation
    "Emoji & Symbols",        // EmojiAndSymbols
});
// Labels are indexed by the enum value, so the order must follow PredefinedItem; the assert
// catches a wrong count but not a wrong order.
static_assert(kLabels.size() == commands::kPredefinedMenuItemCount);

// The application window that a menu widget belongs to: up through its menus (a
// submenu is attached to its item, a context menu to its window) to a toplevel.
GtkWindow* owner_window(GtkWidget* widget) {
    // A menu jumps to the widget it is attached to; a menu attached to nothing ends the climb with
    // null.
    while (widget != nullptr) {
        if (GTK_IS_MENU(widget)) {
            widget = gtk_menu_get_attach_widget(GTK_MENU(widget));
            continue;
        }
        // Windows of other types are passed over, and the climb goes on through their parent.
        if (GTK_IS_WINDOW(widget) &&
            gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL) {
            return GTK_WINDOW(widget);
        }
        widget = gtk_widget_get_parent(widget);
    }
    return nullptr;
}

// The window a standard item acts on: the one that shows the menu; for a menu that
// belongs to no window (the tray's), the active window of the application, else its
// first window.
std::shared_ptr<Window> target_window(Application& app, GtkWidget* view) {
    auto windows = app.windows();
    // A view inside a toplevel that is none of the application's windows gives null; it does not
    // fall back to the active window.
    if (GtkWindow* owner = view != nullptr ? owner_window(view) : nullptr) {
        for (auto& window : windows) {
            if (window->gtk_window() == owner) {
                return window;
            }
        }
        return nullptr;
    }
    for (auto& window : windows) {
        if (window->gtk_window() != nullptr && gtk_window_is_active(window->gtk_window())) {
            return window;
        }
    }
    // With no active window the first window is used; with none at all, null.
    return windows.empty() ? nullptr : windows.front();
}

}  // namespace

void show_about(const AboutInfo& info, GtkWindow* parent) {
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
    // Each unset field leaves the dialog's default.
    if (info.name) {
        gtk_about_dialog_set_program_name(about, info.name->c_str());
    }
    if (info.version) {
        std::string version = *info.version;
        // Example: version "1.2" with short version "12" shows "1.2 (12)"; a short version without
        // a version is not shown.
        if (info.short_version) {
            version += " (" + *info.short_version + ")";
        }
        gtk_about_dialog_set_version(about, version.c_str());
    }
    if (!info.authors.empty()) {
        std::vector<const char*> authors;
        for (const auto& author : info.authors) {
            authors.push_back(author.c_str());
        }
        // The author list is null-terminated and borrows its strings from info.
        authors.push_back(nullptr);
        gtk_about_dialog_set_authors(about, authors.data());
    }
    if (info.comments) {
        gtk_about_dialog_set_comments(about, info.comments->c_str());
    }
    if (info.copyright) {
        gtk_about_dialog_set_copyright(about, info.copyright->c_str());
    }
    if (info.license) {
        gtk_about_dialog_set_license(about, info.license->c_str());
    }
    if (info.website) {
        gtk_about_dialog_set_website(about, info.website->c_str());
    }
    if (info.website_label) {
        gtk_about_dialog_set_website_label(about, info.website_label->c_str());
    }
    if (info.credits) {
        const char* credits[] = {info.credits->c_str(), nullptr};
        gtk_about_dialog_add_credit_section(about, "Credits", credits);
    }
    if (info.icon) {
        // The icon is read as RGBA at four bytes a pixel, with a row stride of width x 4; if no
        // pixbuf can be made, no logo is set.
        if (auto logo = [&] {
                auto pixels = info.icon->pixels();
                GBytesPtr bytes(g_bytes_new(pixels.data(), pixels.size()));
                return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(
                    bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(info.icon->width()),
                    static_cast<int>(info.icon->height()),
                    static_cast<int>(info.icon->width() * 4)));
            }()) {
            gtk_about_dialog_set_logo(about, logo.get());
        }
    }
    if (parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    }
    // The dialog destroys itself on any response, closing included.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
}

namespace {

void edit(Window& window, const char* command) {
    GtkWidget* focus = gtk_window_get_focus(window.gtk_window());
    // A focused GTK editable takes the command itself, and the web view is not reached.
    if (focus != nullptr && GTK_IS_EDITABLE(focus)) {
        GtkEditable* editable = GTK_EDITABLE(focus);
        std::string_view name = command;
        if (name == WEBKIT_EDITING_COMMAND_COPY) {
            gtk_editable_copy_clipboard(editable);
        } else if (name == WEBKIT_EDITING_COMMAND_CUT) {
            gtk_editable_cut_clipboard(editable);
        } else if (name == WEBKIT_EDITING_COMMAND_PASTE ||
                   name == WEBKIT_EDITING_COMMAND_PASTE_AS_PLAIN_TEXT) {
            gtk_editable_paste_clipboard(editable);
        } else if (name == WEBKIT_EDITING_COMMAND_SELECT_ALL) {
            gtk_editable_select_region(editable, 0, -1);
        } else if (name == std::string_view("Delete")) {
            gtk_editable_delete_selection(editable);
        }
        return;
    }
    if (WebKitWebView* webview = window.webview()) {
        webkit_web_view_execute_editing_command(webview, command);
    }
}

void zoom(Window& window, double factor) {
    if (WebKitWebView* webview = window.webview()) {
        // A factor of 0 resets the level to 1.0; otherwise it multiplies the current level, so
        // ZoomIn from 1.0 gives 1.1 and ZoomOut brings it back to 1.0.
        double level = factor == 0 ? 1.0 : webkit_web_view_get_zoom_level(webview) * factor;
        webkit_web_view_set_zoom_level(webview, level);
    }
}

bool window_state(GtkWindow* window, GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // False when the window is not realized.
    return gdk != nullptr && (gdk_window_get_state(gdk) & flag) != 0;
}

}  // namespace

bool predefined_has_no_action(PredefinedItem item) {
    // These items match no case in run_predefined_action's switch, so activating them does
    // nothing.
    switch (item) {
        case PredefinedItem::SectionHeader:
        case PredefinedItem::Services:
        case PredefinedItem::StartSpeaking:
        case PredefinedItem::StopSpeaking:
        case PredefinedItem::StartDictation:
        case PredefinedItem::EmojiAndSymbols: return true;
        default: return false;
    }
}

std::string_view predefined_label(PredefinedItem item) {
    // Indexes kLabels directly, so the item must be below kPredefinedMenuItemCount.
    return kLabels[static_cast<std::size_t>(item)];
}

void run_predefined_action(Application& app, PredefinedItem item,
                           const std::optional<AboutInfo>& about, GtkWidget* view) {
    // Quit needs no window and comes first.
    if (item == PredefinedItem::Quit) {
        app.exit(0);
        return;
    }
    std::shared_ptr<Window> window = target_window(app, view);
    GtkWindow* gtk = window ? window->gtk_window() : nullptr;
    if (item == PredefinedItem::About) {
        // About opens even with no target window, with no parent; without info it shows the
        // dialog's defaults.
        show_about(about.value_or(AboutInfo{}), gtk);
        return;
    }
    // These three act on every window and run even with no target window; HideOthers with a null
    // target hides every window.
    if (item == PredefinedItem::ShowAll || item == PredefinedItem::BringAllToFront ||
        item == PredefinedItem::HideOthers) {
        for (auto& other : app.windows()) {
            if (other->gtk_window() == nullptr) {
                continue;
            }
            if (item == PredefinedItem::ShowAll) {
                gtk_widget_show(GTK_WIDGET(other->gtk_window()));
            } else if (item == PredefinedItem::BringAllToFront) {
                // Only visible windows are raised; hidden ones stay hidden until ShowAll.
                if (gtk_widget_get_visible(GTK_WIDGET(other->gtk_window()))) {
                    gtk_window_present(other->gtk_window());
                }
            } else if (other != window) {
                gtk_widget_hide(GTK_WIDGET(other->gtk_window()));
            }
        }
        return;
    }
    // Every item below needs a target window with a GTK window.
    if (gtk == nullptr) {
        return;
    }
    switch (item) {
        case PredefinedItem::Copy: edit(*window, WEBKIT_EDITING_COMMAND_COPY); break;
        case PredefinedItem::Cut: edit(*window, WEBKIT_EDITING_COMMAND_CUT); break;
        case PredefinedItem::Paste: edit(*window, WEBKIT_EDITING_COMMAND_PASTE); break;
        case PredefinedItem::PasteAndMatchStyle:
            edit(*window, WEBKIT_EDITING_COMMAND_PASTE_AS_PLAIN_TEXT);
            break;
        case PredefinedItem::Delete: edit(*window, "Delete"); break;
        case PredefinedItem::SelectAll: edit(*window, WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
        case PredefinedItem::Undo: edit(*window, WEBKIT_EDITING_COMMAND_UNDO); break;
        case PredefinedItem::Redo: edit(*window, WEBKIT_EDITING_COMMAND_REDO); break;
        case PredefinedItem::Minimize: gtk_window_iconify(gtk); break;
        // Maximize and Zoom share one toggle.
        case PredefinedItem::Maximize:
        case PredefinedItem::Zoom:
            if (gtk_window_is_maximized(gtk)) {
                gtk_window_unmaximize(gtk);
            } else {
                gtk_window_maximize(gtk);
            }
            break;
        case PredefinedItem::Fullscreen:
            // The fullscreen state is read from the GDK window; an unrealized one counts as not
            // fullscreen, so the window goes fullscreen.
            if (window_state(gtk, GDK_WINDOW_STATE_FULLSCREEN)) {
                gtk_window_unfullscreen(gtk);
            } else {
                gtk_window_fullscreen(gtk);
            }
            break;
        case PredefinedItem::ActualSize: zoom(*window, 0); break;
        case PredefinedItem::ZoomIn: zoom(*window, 1.1); break;
        case PredefinedItem::ZoomOut: zoom(*window, 1 / 1.1); break;
        // Hides only the target window; ShowAll shows it again.
        case PredefinedItem::Hide: gtk_widget_hide(GTK_WIDGET(gtk)); break;
        // Asks the window to close as its close button would, so a delete-event handler can still
        // keep it open.
        case PredefinedItem::CloseWindow: gtk_window_close(gtk); break;
        default: break;
    }
}

}  // namespace pelorin
