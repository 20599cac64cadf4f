/*
 * Defines the marker's 27 bytes plus terminator; gnu::used keeps it emitted.
 */
#include "launch/marker/bundle_marker.h"

extern "C" {
[[gnu::used]] volatile const char pelorin_bundle_type_marker[pelorin_bundle_type_marker_length +
                                                             1] = "__SHELL_BUNDLE_TYPE_VAR_UNK";
}
