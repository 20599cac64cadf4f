// The links set ("plugin:deep-link|..."): get_current, is_registered, register and
// unregister. get_current answers from the links state that the plug-in's set-up keeps
// with the application; the other three run the desktop's tools. All four run on the
// task runtime; the three that touch the desktop's registration run one at a time, in
// the order the page called them.
#pragma once

#include <memory>

#include "app/application.h"
#include "commands/command_table.h"
#include "desktop/environment.h"
#include "desktop/link_registration.h"

namespace pelorin::commands {

// `environment` is the process environment as recorded at start-up: APPIMAGE, HOME,
// XDG_DATA_HOME, XDG_CONFIG_HOME and PATH for the tools are read from it.
CommandTable make_deep_link_commands(std::shared_ptr<const desktop::Environment> environment);

// The application's one queue for the work on the link-handler entry and mimeapps.list:
// the page's commands and the start-up registration take turns in it. Any thread.
std::shared_ptr<desktop::RegistrationQueue> link_registration_queue(Application& app);

}  // namespace pelorin::commands
