// The desktop's standard items (copy, paste, quit, about, ...): their labels and what
// each does when activated. Main thread only, like GTK.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_args/menu_args.h"
#include "config/icon/rgba_image.h"

namespace pelorin {

class Application;

// The desktop's standard items, as pages name them: the command arguments read the
// same list.
using PredefinedItem = commands::PredefinedMenuItem;

// The standard label; "&" marks the mnemonic letter ("&&" is a literal "&").
std::string_view predefined_label(PredefinedItem item);

// What the about box shows.
struct AboutInfo {
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> short_version;
    std::vector<std::string> authors;
    std::optional<std::string> comments;
    std::optional<std::string> copyright;
    std::optional<std::string> license;
    std::optional<std::string> website;
    std::optional<std::string> website_label;
    std::optional<std::string> credits;
    // Shared by every about item given the same image.
    std::shared_ptr<const RgbaImage> icon;
};

// Standard items that have nothing to do on this desktop: shown greyed.
bool predefined_has_no_action(PredefinedItem item);

// Opens the desktop's about box with the facts, over the parent window when given.
void show_about(const AboutInfo& info, GtkWindow* parent);

// Carries out the standard action of an activated item. `view` is the widget the user
// acted on: the window that shows it is the one acted on; for a menu of no window (the
// tray's), the application's active window, else its first.
void run_predefined_action(Application& app, PredefinedItem item,
                           const std::optional<AboutInfo>& about, GtkWidget* view);

}  // namespace pelorin
