# Compiles each exported header alone in strict ISO C with no feature macro:
#
#   cmake -DCC=<compiler> -DINCLUDE=<include dir> -DWORK=<dir> -P CheckStrictC.cmake
#
# A header that needs POSIX declarations cannot compile there; it must then
# stop with its own message that names the remedy, never with an error about
# some type the C library left out. Every other header must compile.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB headers RELATIVE ${INCLUDE}/wv ${INCLUDE}/wv/*.h)
set(report "")
set(n_posix 0)
foreach(h IN LISTS headers)
  set(tu ${WORK}/${h}.c)
  file(WRITE ${tu} "#include <wv/${h}>\n")
  execute_process(COMMAND ${CC} -std=c11 -Wall -Wextra -Werror -fsyntax-only -I${INCLUDE} ${tu}
    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
  if(rc EQUAL 0)
    continue()
  endif()
  # The first error must be the header's own stop.
  string(REGEX MATCH "error: [^\n]*" first "${err}")
  if(first MATCHES "needs POSIX: compile in a gnu mode or with -D_POSIX_C_SOURCE=200809L")
    math(EXPR n_posix "${n_posix} + 1")
  else()
    string(APPEND report "wv/${h}: ${first}\n")
  endif()
endforeach()
if(NOT report STREQUAL "")
  message(FATAL_ERROR "headers failing in strict C without saying why:\n${report}")
endif()
message(STATUS "${n_posix} headers ask for POSIX declarations; the others compile")
file(REMOVE_RECURSE ${WORK})
