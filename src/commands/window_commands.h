// The window set ("plugin:window|..."): the page's questions about its window and the
// desktop's monitors, and the toggle of maximisation that the drag-region script sends
// on a double press. Every row runs on the main loop thread, where the bridge dispatches,
// and reads GTK and the window record directly; the theme row answers later from an
// asynchronous portal call, so nothing here blocks the loop.
//
// activity_name and scene_identifier are granted but have no row: the bridge answers
// them "Command NAME not found".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/application.h"
#include "app/invocation.h"
#include "app/plugin.h"
#include "base/result.h"
#include "commands/command_table.h"

namespace pelorin::commands {

CommandTable make_window_commands();
Plugin make_window_command_set();

// The window a command asks about: the caller's window when `label` is absent, null or
// empty, else the open window with exactly that label; "window not found" when there
// is none. Argument errors as CommandArgs gives them.
[[nodiscard]] Result<std::shared_ptr<Window>> resolve_target_window(Application& app,
                                                                    const Invocation& call);
// The same for a label already read.
[[nodiscard]] Result<std::shared_ptr<Window>> find_target_window(
    Application& app, const Invocation& call, const std::optional<std::string>& label);

}  // namespace pelorin::commands
