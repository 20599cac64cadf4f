# Turns a binary file into a header with one constexpr std::array of its bytes.
#   cmake -DINPUT=file -DOUTPUT=header -DSYMBOL=name -DSIZE=bytes -P embed_bytes.cmake
# SIZE is the exact byte count the program expects; any other size stops the build.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
if(NOT bytes EQUAL SIZE)
  message(FATAL_ERROR "${INPUT} holds ${bytes} bytes, expected ${SIZE}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
# Sixteen bytes a line; each "0xNN," is five characters.
string(REPEAT "." 80 line)
string(REGEX REPLACE "(${line})" "\\1\n    " body "${body}")
file(WRITE ${OUTPUT}.tmp
  "// Generated at build time from ${INPUT}.\n"
  "#pragma once\n#include <array>\n#include <cstdint>\n"
  "inline constexpr std::array<std::uint8_t, ${SIZE}> ${SYMBOL} = {\n    ${body}\n};\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
