// Commands that run off the main thread: the body runs as a task of the application's
// task runtime with its own copy of the invocation, and answers through the invocation's
// responder, which carries the answer back to the main thread.
#pragma once

#include <functional>

#include "app/application.h"
#include "app/invocation.h"

namespace pelorin::bridge {

// The body must not touch GTK or WebKit; it answers exactly once. An exception that
// escapes it fails the call with its text.
void run_as_task(Application& app, const Invocation& invocation,
                 std::function<void(Invocation&)> body);

}  // namespace pelorin::bridge
