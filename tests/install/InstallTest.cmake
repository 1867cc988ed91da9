# Installs the build into a fresh prefix and builds users against that
# prefix only: the example program through pkg-config, and the CMake consumer
# through find_package. Run by ctest:
#
#   cmake -DBUILD_DIR= -DSOURCE_DIR= -DWORK= -DLIBDIR= -DINCLUDEDIR= -DCC=
#         -DPKG_CONFIG= -DGENERATOR= [-DEXTRA_FLAGS=] -P InstallTest.cmake
#
# EXTRA_FLAGS carries the sanitizer flags of a sanitizer tree, which every
# program over that tree's library must be built with.
cmake_minimum_required(VERSION 3.25)

function(run)
  cmake_parse_arguments(R "" "OUTPUT;WORKING_DIRECTORY" "COMMAND;ENV" ${ARGN})
  if(R_ENV)
    set(cmd ${CMAKE_COMMAND} -E env ${R_ENV} ${R_COMMAND})
  else()
    set(cmd ${R_COMMAND})
  endif()
  if(NOT R_WORKING_DIRECTORY)
    set(R_WORKING_DIRECTORY ${WORK})
  endif()
  execute_process(COMMAND ${cmd} WORKING_DIRECTORY ${R_WORKING_DIRECTORY}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  list(JOIN cmd " " shown)
  message(STATUS "$ ${shown}\n${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${shown}")
  endif()
  if(R_OUTPUT)
    string(STRIP "${out}" out)
    set(${R_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_file path)
  if(NOT EXISTS ${path} AND NOT IS_SYMLINK ${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(prefix ${WORK}/prefix)
run(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# ---- What the prefix holds ----------------------------------------------------
set(lib ${prefix}/${LIBDIR})
file(GLOB sonames RELATIVE ${lib} ${lib}/libwvwpi.so.*.*.*)
list(LENGTH sonames n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one versioned libwvwpi.so.X.Y.Z in ${lib}, found '${sonames}'")
endif()
string(REGEX MATCH "^libwvwpi\\.so\\.([0-9]+)" _ ${sonames})
set(major ${CMAKE_MATCH_1})
# The links a run-time loader and a linker follow: .so -> .so.MAJOR -> the file.
foreach(pair "libwvwpi.so.${major}|${sonames}" "libwvwpi.so|libwvwpi.so.${major}")
  string(REPLACE "|" ";" pair ${pair})
  list(GET pair 0 link)
  list(GET pair 1 target)
  if(NOT IS_SYMLINK ${lib}/${link})
    message(FATAL_ERROR "${lib}/${link} is not a symbolic link")
  endif()
  file(READ_SYMLINK ${lib}/${link} got)
  if(NOT got STREQUAL target)
    message(FATAL_ERROR "${lib}/${link} points to '${got}', not '${target}'")
  endif()
endforeach()
file(GLOB_RECURSE archives ${prefix}/*.a)
if(archives)
  message(FATAL_ERROR "static archives are for the tests only, yet installed: ${archives}")
endif()
file(GLOB headers RELATIVE ${SOURCE_DIR}/include/wv ${SOURCE_DIR}/include/wv/*.h)
foreach(h IN LISTS headers)
  expect_file(${prefix}/${INCLUDEDIR}/wv/${h})
endforeach()
foreach(f wvwpiConfig.cmake wvwpiConfigVersion.cmake wvwpiTargets.cmake)
  expect_file(${lib}/cmake/wvwpi/${f})
endforeach()

# ---- pkg-config ----------------------------------------------------------------
# Only the prefix's own directory, so that a copy installed elsewhere on the
# machine cannot answer instead.
set(pc_env PKG_CONFIG_PATH=${lib}/pkgconfig PKG_CONFIG_LIBDIR=${lib}/pkgconfig)
run(COMMAND ${PKG_CONFIG} --variable=prefix libwvwpi ENV ${pc_env} OUTPUT got)
if(NOT got STREQUAL prefix)
  message(FATAL_ERROR "libwvwpi.pc names the prefix '${got}', not '${prefix}'")
endif()
run(COMMAND ${PKG_CONFIG} --cflags --libs libwvwpi ENV ${pc_env} OUTPUT flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
# Two levels below the work directory: the example writes its event log next
# to its own directory.
set(example ${WORK}/pkgconfig/bin/wv_example)
file(MAKE_DIRECTORY ${WORK}/pkgconfig/bin)
run(COMMAND ${CC} -std=c11 -D_POSIX_C_SOURCE=200809L -Wall -Wextra -Werror ${extra}
  ${SOURCE_DIR}/examples/wv_example.c -o ${example} ${flags} -Wl,-rpath,${lib})
run(COMMAND ${example} OUTPUT got)
if(NOT got MATCHES "Event log: one line written to ")
  message(FATAL_ERROR "the example did not write its event log line:\n${got}")
endif()

# ---- CMake package ------------------------------------------------------------
set(consumer ${WORK}/cmake-consumer)
run(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/cmake-consumer -B ${consumer}
  -G ${GENERATOR} -DCMAKE_C_COMPILER=${CC} -DCMAKE_PREFIX_PATH=${prefix}
  "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}")
run(COMMAND ${CMAKE_COMMAND} --build ${consumer})
run(COMMAND ${consumer}/wv_consumer)
# The consumer must have found this prefix, not some other install.
file(STRINGS ${consumer}/CMakeCache.txt dir REGEX "^wvwpi_DIR:")
if(NOT dir STREQUAL "wvwpi_DIR:PATH=${lib}/cmake/wvwpi")
  message(FATAL_ERROR "the consumer found '${dir}', not ${lib}/cmake/wvwpi")
endif()

file(REMOVE_RECURSE ${WORK})
