# Turns access_tables.txt (its format is described at the top of that file) into a
# header of constexpr arrays, so that the program carries the tables as constant data
# and parses no text when it starts. Whether the data is consistent (every group member
# and grant source names something that exists) is checked by static_asserts in
# access_tables.cpp, where the permission naming rule lives.
#   cmake -DINPUT=access_tables.txt -DOUTPUT=access_table_data.inc -P generate_access_tables.cmake

cmake_minimum_required(VERSION 3.25)

file(READ "${INPUT}" content)
# Characters that would change how CMake splits the text into lines have no business
# in the file; the tokens themselves are checked further (no quotes, no escapes).
if(content MATCHES "[][;\\]")
  message(FATAL_ERROR "${INPUT}: brackets, semicolons and backslashes are not allowed")
endif()
string(REPLACE "\n" ";" lines "${content}")

set(token_regex "^[A-Za-z0-9_:*./@+=-]+$")
set(manifest_count 0)
set(current "")
set(grants "")
set(line_number 0)

function(fail text)
  message(FATAL_ERROR "${INPUT}:${line_number}: ${text}")
endfunction()

function(check_tokens)
  foreach(token IN LISTS ARGN)
    if(NOT token MATCHES "${token_regex}")
      fail("unexpected characters in \"${token}\"")
    endif()
  endforeach()
endfunction()

foreach(line IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(POP_FRONT words keyword)
  check_tokens(${words})
  list(LENGTH words word_count)

  if(keyword STREQUAL "manifest")
    if(NOT word_count EQUAL 1)
      fail("manifest takes one key")
    endif()
    set(current "m${manifest_count}")
    math(EXPR manifest_count "${manifest_count} + 1")
    set(${current}_key "${words}")
    set(${current}_commands "")
    set(${current}_default "")
    set(${current}_scopes "")
    set(${current}_scope_count 0)
    list(APPEND manifests ${current})
    continue()
  elseif(keyword STREQUAL "grant")
    if(NOT word_count EQUAL 1)
      fail("grant takes one source")
    endif()
    list(APPEND grants "${words}")
    continue()
  endif()

  if(current STREQUAL "")
    fail("${keyword} before the first manifest")
  endif()
  if(keyword STREQUAL "commands")
    list(APPEND ${current}_commands ${words})
  elseif(keyword STREQUAL "default")
    list(APPEND ${current}_default ${words})
  elseif(keyword STREQUAL "scope")
    list(POP_FRONT words permission list_kind)
    if(NOT list_kind MATCHES "^(allow|deny)$" OR "${words}" STREQUAL "")
      fail("scope takes a permission, allow or deny, and at least one KEY=VALUE")
    endif()
    set(scope_name "${current}_s${${current}_scope_count}")
    math(EXPR ${current}_scope_count "${${current}_scope_count} + 1")
    set(${scope_name}_permission "${permission}")
    set(${scope_name}_list "${list_kind}")
    set(${scope_name}_members "")
    foreach(member IN LISTS words)
      if(NOT member MATCHES "^([a-z_]+)=(.+)$")
        fail("scope member \"${member}\" is not KEY=VALUE")
      endif()
      list(APPEND ${scope_name}_members "{\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_2}\"}")
    endforeach()
    list(APPEND ${current}_scopes ${scope_name})
  else()
    fail("unknown keyword \"${keyword}\"")
  endif()
endforeach()

# A C++ braced list of string literals, or {} for an empty list.
function(quoted_list out)
  set(items "")
  foreach(item IN LISTS ARGN)
    list(APPEND items "\"${item}\"")
  endforeach()
  list(JOIN items ",\n    " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

set(body "")
set(rows "")
foreach(m IN LISTS manifests)
  set(commands_ref "{}")
  list(LENGTH ${m}_commands command_count)
  list(LENGTH ${m}_default default_count)
  list(LENGTH ${m}_scopes scope_count)
  if(command_count GREATER 0)
    quoted_list(items ${${m}_commands})
    string(APPEND body "inline constexpr std::string_view ${m}_commands[] = {\n    ${items}};\n")
    set(commands_ref "${m}_commands")
  endif()
  set(default_ref "{}")
  if(default_count GREATER 0)
    quoted_list(items ${${m}_default})
    string(APPEND body "inline constexpr std::string_view ${m}_default[] = {\n    ${items}};\n")
    set(default_ref "${m}_default")
  endif()
  set(scopes_ref "{}")
  if(scope_count GREATER 0)
    set(scope_rows "")
    foreach(s IN LISTS ${m}_scopes)
      list(JOIN ${s}_members ", " members)
      string(APPEND body "inline constexpr ScopeMemberData ${s}_members[] = {${members}};\n")
      list(APPEND scope_rows
           "{\"${${s}_permission}\", ScopeList::${${s}_list}, ${s}_members}")
    endforeach()
    list(JOIN scope_rows ",\n    " joined)
    string(APPEND body "inline constexpr ScopeValueData ${m}_scopes[] = {\n    ${joined}};\n")
    set(scopes_ref "${m}_scopes")
  endif()
  list(APPEND rows "{\"${${m}_key}\", ${commands_ref}, ${default_ref}, ${scopes_ref}}")
endforeach()
list(JOIN rows ",\n    " manifest_rows)
quoted_list(grant_items ${grants})

file(WRITE "${OUTPUT}.tmp"
"// Generated from access_tables.txt by generate_access_tables.cmake. Do not edit.
#pragma once

#include \"config/access/table_data.h\"

namespace pelorin::access_tables {

${body}
inline constexpr ManifestData manifest_data[] = {
    ${manifest_rows}};

inline constexpr std::string_view grant_sources[] = {
    ${grant_items}};

}  // namespace pelorin::access_tables
")
# Rewriting an unchanged header would rebuild everything that includes it.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
