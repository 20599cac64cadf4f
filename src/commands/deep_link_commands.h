// The links set ("plugin:deep-link|..."): get_current, is_registered, register and
// unregister. get_current answers from the links state that the plug-in's set-up keeps
// with the application; the other three run the desktop's tools. All four run on the
// task runtime.
#pragma once

#include <memory>

#include "commands/command_table.h"
#include "desktop/environment.h"

namespace pelorin::commands {

// `environment` is the process environment as recorded at start-up: APPIMAGE, HOME,
// XDG_DATA_HOME, XDG_CONFIG_HOME and PATH for the tools are read from it.
CommandTable make_deep_link_commands(std::shared_ptr<const desktop::Environment> environment);

}  // namespace pelorin::commands
