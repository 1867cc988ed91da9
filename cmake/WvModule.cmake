# Modules of the library. Every folder under src/ that holds a CMakeLists.txt
# with a wv_module() call is one module:
#
#   wv_module(pub_elog USES base pub_utl)
#
# names the module and the modules it may use. Its sources are the folder's
# own .cpp and .c files (sub-folders are modules of their own). Three targets
# come of it:
#   wv_<name>_obj   the compiled objects, which the shared library collects;
#   wv_<name>       a static archive that links its declared modules, for the
#                   module's test program and for the modules above it;
#   wv_<name>_link  a shared object of the module's objects and its declared
#                   modules only, linked with --no-undefined, so that a call
#                   into a module that was not declared fails the build.
# Sources may include headers of the modules they may use, never a header
# named *_internal.h of another module (checked by wv_check_includes).

set_property(GLOBAL PROPERTY WV_MODULES "")

function(wv_module name)
  cmake_parse_arguments(M "" "" "USES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    message(FATAL_ERROR "module ${name} has no sources")
  endif()
  set(obj wv_${name}_obj)
  add_library(${obj} OBJECT ${srcs})
  target_include_directories(${obj} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${obj} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  target_compile_definitions(${obj} PRIVATE WV_BUILDING_LIBRARY=1 _GNU_SOURCE=1)
  if(WV_ASSERTS)
    target_compile_definitions(${obj} PRIVATE WV_ASSERTS=1)
  endif()
  add_dependencies(${obj} wv_check_includes)

  add_library(wv_${name} STATIC $<TARGET_OBJECTS:${obj}>)
  target_include_directories(wv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  set(deps)
  foreach(d IN LISTS M_USES)
    list(APPEND deps wv_${d})
  endforeach()
  target_link_libraries(wv_${name} PUBLIC ${deps} Threads::Threads ${CMAKE_DL_LIBS})

  add_library(wv_${name}_link SHARED $<TARGET_OBJECTS:${obj}>)
  target_link_libraries(wv_${name}_link PRIVATE ${deps} Threads::Threads ${CMAKE_DL_LIBS})
  set_target_properties(wv_${name}_link PROPERTIES LINK_FLAGS "-Wl,--no-undefined"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/module-links)

  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY WV_MODULES ${name})
  set_property(GLOBAL PROPERTY WV_MODULE_DIR_${name} ${dir})
  set_property(GLOBAL PROPERTY WV_MODULE_USES_${name} ${M_USES})
endfunction()

# The modules name and everything they stand on, each once.
function(wv_module_closure out)
  set(todo ${ARGN})
  set(seen)
  while(todo)
    list(POP_FRONT todo m)
    if(m IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${m})
    get_property(uses GLOBAL PROPERTY WV_MODULE_USES_${m})
    list(APPEND todo ${uses})
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The include check: the target wv_check_includes, which every module's
# objects wait for, so that it runs before any module compiles. Called once
# all modules are defined.
function(wv_check_includes_target)
  get_property(WV_MODULES GLOBAL PROPERTY WV_MODULES)
  set(WV_MODULE_MAP "")
  set(WV_MODULE_SOURCES)
  foreach(m IN LISTS WV_MODULES)
    get_property(dir GLOBAL PROPERTY WV_MODULE_DIR_${m})
    get_property(uses GLOBAL PROPERTY WV_MODULE_USES_${m})
    wv_module_closure(allowed ${uses})
    string(REPLACE ";" "," allowed "${allowed}")
    string(APPEND WV_MODULE_MAP "${m}|${dir}|${allowed}\n")
    file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp
      ${PROJECT_SOURCE_DIR}/src/${dir}/*.c ${PROJECT_SOURCE_DIR}/src/${dir}/*.h)
    list(APPEND WV_MODULE_SOURCES ${files})
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/module-map.txt "${WV_MODULE_MAP}")
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/module-includes.ok
    COMMAND ${CMAKE_COMMAND} -DSRC=${PROJECT_SOURCE_DIR}/src -DMAP=${CMAKE_BINARY_DIR}/module-map.txt
            -DSTAMP=${CMAKE_BINARY_DIR}/module-includes.ok -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    DEPENDS ${WV_MODULE_SOURCES} ${CMAKE_BINARY_DIR}/module-map.txt ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking module boundaries of includes")
  add_custom_target(wv_check_includes DEPENDS ${CMAKE_BINARY_DIR}/module-includes.ok)
endfunction()
