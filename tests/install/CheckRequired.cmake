# Checks that every name of a list is a defined dynamic symbol of the
# library:
#
#   cmake -DLIST=<names> -DLIBRARY=<libwvwpi.so> -DNM=<nm> -P CheckRequired.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/WvExports.cmake)
wv_read_exports(required ${LIST})

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D ${LIBRARY} failed: ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(dynamic)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [TtWw] ([^@ ]+)")
    list(APPEND dynamic ${CMAKE_MATCH_1})
  endif()
endforeach()

set(missing)
foreach(name IN LISTS required)
  if(NOT name IN_LIST dynamic)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "not exported by ${LIBRARY}:\n  ${text}")
endif()
list(LENGTH required n)
message(STATUS "${n} required names exported")
