// The links set ("plugin:deep-link|..."): get_current, is_registered, register and
// unregister. get_current answers from the links state that the plug-in's set-up keeps
// with the application; the other three run the desktop's tools and so run on the task
// runtime, answering through the call's responder from there.
#pragma once

#include <memory>

#include "app/plugin.h"
#include "desktop/environment.h"

namespace pelorin::commands {

// `environment` is the process environment as recorded at start-up: APPIMAGE, HOME,
// XDG_DATA_HOME, XDG_CONFIG_HOME and PATH for the tools are read from it.
CommandHandler make_deep_link_command_handler(std::shared_ptr<const desktop::Environment> environment);

}  // namespace pelorin::commands
