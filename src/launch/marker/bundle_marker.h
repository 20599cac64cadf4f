// The bundle-type marker: 27 bytes in the program file that a packager finds by their
// text and overwrites the last three letters of. The program file defines it; the
// web-view library reads the program's copy, so that patching the program file is
// enough.
#pragma once

#include <cstddef>

inline constexpr std::size_t pelorin_bundle_type_marker_length = 27;

// volatile: every read goes to memory, so the compiler cannot answer from the text it
// saw at build time.
extern "C" volatile const char pelorin_bundle_type_marker[pelorin_bundle_type_marker_length + 1];
