# Builds a two-module project with the library's own module machinery and
# checks that one case of crossing a module boundary is refused, or that the
# sound project passes:
#
#   cmake -DCASE=<name> -DWORK=<dir> -DSOURCE_DIR=<tree> -DCC=<compiler>
#         -DGENERATOR=<generator> -P BoundaryTest.cmake
#
# Module low is listed first, high after it and uses low. Each case changes
# one file of that project and names the stage that must stop (configure, or
# the include check of the build) and the text it must say.
cmake_minimum_required(VERSION 3.25)

# Each case: the file it writes, that file's text, the stage that must stop
# and a pattern of what it says. The case "sound" changes nothing.
set(low_c "src/low/low.c")
set(low_cm "src/low/CMakeLists.txt")
if(CASE STREQUAL "sound")
  set(stage "")
elseif(CASE STREQUAL "internal_header")
  set(file ${low_c})
  set(text "#include \"high/high_internal.h\"\nint low(void) { return 0; }\n")
  set(stage build)
  set(says "src/low/low.c: includes high/high_internal.h, internal to module high")
elseif(CASE STREQUAL "undeclared_header")
  set(file ${low_c})
  set(text "#include \"high/high.h\"\nint low(void) { return 0; }\n")
  set(stage build)
  set(says "src/low/low.c: includes high/high.h of module high, which module low does not declare")
elseif(CASE STREQUAL "undeclared_public_header")
  set(file ${low_c})
  set(text "#include \"wv/high.h\"\nint low(void) { return 0; }\n")
  set(stage build)
  set(says "src/low/low.c: includes wv/high.h of module high, which module low does not declare")
elseif(CASE STREQUAL "public_header_reaches_up")
  # A public header is its module's own: it may include only what its
  # module may use, here by the sibling name the installed tree resolves.
  set(file include/wv/low.h)
  set(text "#include \"high.h\"\nint low(void);\n")
  set(stage build)
  set(says "include/wv/low.h: includes wv/high.h of module high, which module low does not declare")
elseif(CASE STREQUAL "public_header_without_module")
  set(file include/wv/stray.h)
  set(text "int stray(void);\n")
  set(stage configure)
  set(says "include/wv/stray.h belongs to no module")
elseif(CASE STREQUAL "public_header_twice")
  set(file src/high/CMakeLists.txt)
  set(text "wv_module(high USES low HEADERS high.h low.h)\n")
  set(stage configure)
  set(says "module high names include/wv/low.h, which module low names already")
elseif(CASE STREQUAL "missing_public_header")
  set(file src/high/CMakeLists.txt)
  set(text "wv_module(high USES low HEADERS high.h gone.h)\n")
  set(stage configure)
  set(says "module high names include/wv/gone.h, which does not exist")
elseif(CASE STREQUAL "forward_use")
  # low may not use high, listed after it: with that a cycle would be one
  # line away.
  set(file ${low_cm})
  set(text "wv_module(low USES high HEADERS low.h)\n")
  set(stage configure)
  set(says "module low uses high, which is not defined before it")
elseif(CASE STREQUAL "unknown_use")
  set(file ${low_cm})
  set(text "wv_module(low USES nowhere HEADERS low.h)\n")
  set(stage configure)
  set(says "module low uses nowhere, which is not defined before it")
else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()

set(p ${WORK}/${CASE})
file(REMOVE_RECURSE ${p})
file(WRITE ${p}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(boundaries LANGUAGES C)
find_package(Threads REQUIRED)
include(${SOURCE_DIR}/cmake/WvModule.cmake)
add_subdirectory(src)
wv_check_includes_target()
")
file(WRITE ${p}/src/CMakeLists.txt "add_subdirectory(low)\nadd_subdirectory(high)\n")
file(WRITE ${p}/${low_cm} "wv_module(low HEADERS low.h)\n")
file(WRITE ${p}/${low_c} "#include \"wv/low.h\"\n#include \"low/low.h\"\nint low(void) { return 0; }\n")
file(WRITE ${p}/src/low/low.h "int low_part(void);\n")
file(WRITE ${p}/src/high/CMakeLists.txt "wv_module(high USES low HEADERS high.h)\n")
file(WRITE ${p}/src/high/high.c "#include \"high/high_internal.h\"
#include \"high/high.h\"
#include \"low/low.h\"
#include \"wv/high.h\"
#include \"wv/low.h\"
int high(void) { return low(); }
")
file(WRITE ${p}/src/high/high.h "int high_part(void);\n")
file(WRITE ${p}/src/high/high_internal.h "int high_inner(void);\n")
file(WRITE ${p}/include/wv/low.h "int low(void);\n")
file(WRITE ${p}/include/wv/high.h "#include \"low.h\"\nint high(void);\n")
if(DEFINED file)
  file(WRITE ${p}/${file} "${text}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${p} -B ${p}/build -G ${GENERATOR} -DCMAKE_C_COMPILER=${CC}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(said "${out}${err}")
set(failed_at "")
if(NOT rc EQUAL 0)
  set(failed_at configure)
else()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${p}/build --target wv_check_includes
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  if(NOT rc EQUAL 0)
    set(failed_at build)
  endif()
endif()

if(NOT failed_at STREQUAL stage)
  if(stage STREQUAL "")
    message(FATAL_ERROR "case ${CASE}: the sound project stopped at ${failed_at}:\n${said}")
  endif()
  message(FATAL_ERROR "case ${CASE}: expected a stop at ${stage}, got '${failed_at}':\n${said}")
endif()
if(NOT stage STREQUAL "")
  # The messages wrap long lines; compare with the line breaks taken out.
  string(REGEX REPLACE "[ \n]+" " " flat "${said}")
  string(FIND "${flat}" "${says}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "case ${CASE}: stopped at ${stage} without saying \"${says}\":\n${said}")
  endif()
endif()
file(REMOVE_RECURSE ${p})
