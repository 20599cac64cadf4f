// The second half of a first instance's launch, which only the web-view library links:
// the compiled-in context in full. What it reaches (the access policy's tables with the
// URL-pattern and IDNA code, the asset table, the page scripts) stays out of the program
// file, so a launch that forwards never loads it.
#pragma once

#include "launch/launch.h"

namespace pelorin {

// Completes the context of a run_program_launch_steps launch on a context thread of its
// own, with the failures of the context thread of the launch steps.
void complete_launch_context(Launch& launch);

}  // namespace pelorin
