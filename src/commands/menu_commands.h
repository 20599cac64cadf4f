// The menu command set ("plugin:menu|..."): pages build menus, submenus and items,
// read and change them, open context menus, install menu bars, and hear activations
// over a page channel. Menu objects live in the calling web view's resource table.
// Every row runs on the main loop thread, where the bridge dispatches page calls and
// where GTK lives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/menu/menu.h"
#include "command_args/args.h"
#include "command_args/menu_args.h"
#include "commands/command_table.h"
#include "commands/image_value.h"

namespace pelorin::commands {

// [rid, kind] of a menu or submenu in the calling web view's table, as the tray set
// takes its menu: "Unexpected menu kind" for other kinds, the invalid-rid error when
// absent.
[[nodiscard]] Result<std::shared_ptr<MenuObject>> find_menu_for_tray(const ResourceTable& table,
                                                                     const ExistingEntry& entry);

// The picture of an icon value: none for a native name; the image rules otherwise.
[[nodiscard]] Result<std::optional<RgbaImage>> icon_picture(const IconValue& value,
                                                            const ResourceTable& table);

// Builds the application's default menu (Edit, Window, Help).
std::shared_ptr<MenuObject> make_default_menu(Application& app);

CommandTable make_menu_commands();
Plugin make_menu_command_set();

}  // namespace pelorin::commands
