# Compares the names that leave the library with the exports list:
#
#   cmake -DLIST=<exports> -DLIBRARY=<libwvwpi.so> -DARCHIVE=<libwvwpi_static.a>
#         -DNM=<nm> -DREADELF=<readelf> [-DREQUIRED=<names>] -P CheckExports.cmake
#
# 1. The defined dynamic symbols of the shared library equal the list, both
#    ways: nothing listed is missing and nothing unlisted leaks out.
# 2. Every definition that the library's objects mark for export (global or
#    weak, default visibility: WV_EXPORT under -fvisibility=hidden) is listed,
#    so that a call declared for users cannot be hidden by a list that
#    forgot it. C++ names (_Z...) and names reserved to the implementation
#    (__...) are the compiler's and runtime's, never part of the C interface.
# 3. Every name of the REQUIRED list (names host programs call that once
#    were missing) is among the dynamic symbols.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/WvExports.cmake)
wv_read_exports(listed ${LIST})

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D ${LIBRARY} failed: ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(dynamic)
foreach(line IN LISTS lines)
  # "<value> <type> <name>[@version]"
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^@ ]+)")
    list(APPEND dynamic ${CMAKE_MATCH_1})
  endif()
endforeach()

execute_process(COMMAND ${READELF} -sW ${ARCHIVE}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} -s ${ARCHIVE} failed: ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(marked)
foreach(line IN LISTS lines)
  # "Num: Value Size Type Bind Vis Ndx Name"
  if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ [A-Z_]+ +(GLOBAL|WEAK) +DEFAULT +([A-Z0-9]+) +([^ ]+)$")
    set(ndx ${CMAKE_MATCH_2})
    set(name ${CMAKE_MATCH_3})
    if(NOT ndx STREQUAL "UND" AND NOT name MATCHES "^(_Z|__)")
      list(APPEND marked ${name})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES marked)

# <out>: the names of <a> that are not in <b>.
function(minus out a b)
  set(r ${${a}})
  if(r AND ${b})
    list(REMOVE_ITEM r ${${b}})
  endif()
  set(${out} ${r} PARENT_SCOPE)
endfunction()
minus(missing listed dynamic)
minus(leaked dynamic listed)
minus(unlisted marked listed)
set(absent)
if(REQUIRED)
  wv_read_exports(required ${REQUIRED})
  minus(absent required dynamic)
endif()

set(report "")
if(missing)
  list(JOIN missing "\n  " t)
  string(APPEND report "listed but not exported by ${LIBRARY}:\n  ${t}\n")
endif()
if(leaked)
  list(JOIN leaked "\n  " t)
  string(APPEND report "exported by ${LIBRARY} but not listed:\n  ${t}\n")
endif()
if(unlisted)
  list(JOIN unlisted "\n  " t)
  string(APPEND report "marked for export in the objects but not listed:\n  ${t}\n")
endif()
if(absent)
  list(JOIN absent "\n  " t)
  string(APPEND report "required (${REQUIRED}) but not exported by ${LIBRARY}:\n  ${t}\n")
endif()
list(LENGTH listed n)
list(LENGTH marked m)
if(m EQUAL 0)
  string(APPEND report "no definition marked for export found in ${ARCHIVE}\n")
endif()
if(NOT report STREQUAL "")
  message(FATAL_ERROR "exports differ from ${LIST}:\n${report}")
endif()
message(STATUS "${n} exported names, as listed")
