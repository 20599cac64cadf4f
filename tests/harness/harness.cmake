# Registers a Python test that runs through the integration harness:
#
#   include(${PROJECT_SOURCE_DIR}/tests/harness/harness.cmake)
#   pelorin_add_harness_test(<name> SCRIPT <file.py> [TIMEOUT <s>] [LABEL <label>]
#                            [ENV <NAME=value>...])
#
# The script runs under tests/harness/run_in_test_env.sh (its own PID, network and
# mount namespaces, the test CA trusted, the web application's host names on
# 127.0.0.1) with /usr/bin/python3 and `import harness` on its path. It gets:
#   PELORIN_APP_URL                the program's compiled-in address
#   PELORIN_PROGRAM                the program file (when the program target exists)
#   PELORIN_TOOL_PELORIN_FLOOR_GTK, PELORIN_TOOL_PELORIN_FLOOR_WEBVIEW
#                                  the floor programs of bench/floor
# Default: TIMEOUT 120, LABEL integration.
set(PELORIN_HARNESS_DIR ${CMAKE_CURRENT_LIST_DIR})

function(pelorin_add_harness_test name)
  cmake_parse_arguments(ARG "" "SCRIPT;TIMEOUT;LABEL" "ENV" ${ARGN})
  if(NOT ARG_SCRIPT)
    message(FATAL_ERROR "pelorin_add_harness_test(${name}): SCRIPT is required")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL integration)
  endif()
  get_filename_component(script ${ARG_SCRIPT} ABSOLUTE)
  set(env
    PELORIN_APP_URL=${PELORIN_APP_URL}
    PYTHONPATH=${PELORIN_HARNESS_DIR}
    PYTHONDONTWRITEBYTECODE=1)
  foreach(target pelorin-desktop)
    list(APPEND env "PELORIN_PROGRAM=$<$<TARGET_EXISTS:${target}>:$<TARGET_FILE:${target}>>")
  endforeach()
  foreach(target pelorin-floor-gtk pelorin-floor-webview)
    string(TOUPPER ${target} key)
    string(REPLACE "-" "_" key ${key})
    list(APPEND env "PELORIN_TOOL_${key}=$<$<TARGET_EXISTS:${target}>:$<TARGET_FILE:${target}>>")
  endforeach()
  add_test(NAME ${name}
    COMMAND env ${env} ${ARG_ENV}
            sh ${PELORIN_HARNESS_DIR}/run_in_test_env.sh /usr/bin/python3 ${script})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${ARG_LABEL})
endfunction()
