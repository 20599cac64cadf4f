# Turns one text file, or several joined in the given order, into a header with one
# constexpr std::string_view, using a raw string literal whose delimiter cannot occur in
# our scripts. JOINED, when given, receives the joined text as it is.
set(content "")
foreach(part IN LISTS INPUT)
  file(READ ${part} piece)
  string(APPEND content "${piece}")
endforeach()
string(FIND "${content}" ")pelorin_embed\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE ${OUTPUT} "#pragma once\n#include <string_view>\ninline constexpr std::string_view ${SYMBOL} = R\"pelorin_embed(${content})pelorin_embed\";\n")
if(JOINED)
  file(WRITE ${JOINED} "${content}")
endif()
