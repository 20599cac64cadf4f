// The common handling of a page call, whichever path it came by: the invoke key, the
// access check, then the command set. Main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/application.h"
#include "bridge/responder.h"
#include "protocol/bridge_request.h"

namespace pelorin::bridge {

// The line written to standard error for a call with a wrong key. The run's own key is
// a secret and is left out; the received one is written with its unprintable bytes
// escaped.
std::string wrong_invoke_key_line(std::string_view received);

// True when the key is the run's invoke key; otherwise writes the line above to standard
// error. A call whose key this refuses is dropped: no answer ever.
bool accept_invoke_key(const Application& app, std::string_view received);

// 1. A wrong invoke key drops the call: one line on standard error, no answer ever.
// 1a. A call the page has made before (CallMemory) is not run again: it gets the first
//    run's answer.
// 2. check_command_access against the application's policy (the channel fetch passes).
// 3. The command set of the plug-in named in the key; "plugin NAME not found" and
//    "Command NAME not found" when there is none.
// A request without a page address (the web view's address did not parse) is refused
// with "invalid IPC request URL" once its key has passed.
void handle_bridge_request(Application& app, const std::shared_ptr<Window>& window,
                           BridgeRequest request, std::shared_ptr<ReplyRoute> route);

}  // namespace pelorin::bridge
