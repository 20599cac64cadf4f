# Turns a text file into a header with one constexpr std::string_view, using a raw
# string literal whose delimiter cannot occur in our scripts.
file(READ ${INPUT} content)
string(FIND "${content}" ")pelorin_embed\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE ${OUTPUT} "#pragma once\n#include <string_view>\ninline constexpr std::string_view ${SYMBOL} = R\"pelorin_embed(${content})pelorin_embed\";\n")
