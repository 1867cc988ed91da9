# Modules of the library. Every folder under src/ that holds a CMakeLists.txt
# with a wv_module() call is one module:
#
#   wv_module(pub_elog USES base pub_utl HEADERS elog.h)
#
# names the module, the modules it may use and the exported headers of
# include/wv/ that belong to it. A module may use only modules defined before
# it (src/CMakeLists.txt lists them lowest first), so the modules never form a
# cycle. Its sources are the folder's own .cpp and .c files (sub-folders are
# modules of their own). Three targets come of it:
#   wv_<name>_obj   the compiled objects, which the shared library collects;
#   wv_<name>       a static archive that links its declared modules, for the
#                   module's test program and for the modules above it;
#   wv_<name>_link  a shared object of the module's objects and its declared
#                   modules only, linked with --no-undefined, so that a call
#                   into a module that was not declared fails the build.
# Sources may include headers of the modules they may use, their folders' and
# their exported ones, never a header named *_internal.h of another module
# (checked by wv_check_includes). An exported header is its module's too: it
# may include only exported headers of the modules its module may use.

set_property(GLOBAL PROPERTY WV_MODULES "")
set(WV_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(wv_module name)
  cmake_parse_arguments(M "" "" "USES;HEADERS" ${ARGN})
  if(M_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "module ${name}: unknown arguments ${M_UNPARSED_ARGUMENTS}")
  endif()
  # A module used must stand below: defined already, which also refuses the
  # module itself and a name that is no module.
  get_property(defined GLOBAL PROPERTY WV_MODULES)
  foreach(d IN LISTS M_USES)
    if(NOT d IN_LIST defined)
      message(FATAL_ERROR "module ${name} uses ${d}, which is not defined before it "
        "(src/CMakeLists.txt lists the modules lowest first; a module may use only those listed before it)")
    endif()
  endforeach()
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
  set_property(GLOBAL PROPERTY WV_MODULE_HEADERS_${name} ${M_HEADERS})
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
# all modules are defined; it first makes sure that every exported header of
# include/wv/ belongs to exactly one module.
function(wv_check_includes_target)
  set(inc ${PROJECT_SOURCE_DIR}/include/wv)
  get_property(WV_MODULES GLOBAL PROPERTY WV_MODULES)
  set(errors "")
  foreach(m IN LISTS WV_MODULES)
    get_property(headers GLOBAL PROPERTY WV_MODULE_HEADERS_${m})
    foreach(h IN LISTS headers)
      string(MAKE_C_IDENTIFIER "${h}" key)
      if(NOT EXISTS ${inc}/${h})
        string(APPEND errors "module ${m} names include/wv/${h}, which does not exist\n")
      elseif(DEFINED owner_${key})
        string(APPEND errors "module ${m} names include/wv/${h}, which module ${owner_${key}} names already\n")
      else()
        set(owner_${key} ${m})
      endif()
    endforeach()
  endforeach()
  file(GLOB public RELATIVE ${inc} CONFIGURE_DEPENDS ${inc}/*.h)
  foreach(h IN LISTS public)
    string(MAKE_C_IDENTIFIER "${h}" key)
    if(NOT DEFINED owner_${key})
      string(APPEND errors "include/wv/${h} belongs to no module: name it in the HEADERS of the module that offers it\n")
    endif()
  endforeach()
  if(errors)
    message(FATAL_ERROR "exported headers:\n${errors}")
  endif()

  set(WV_MODULE_MAP "")
  set(WV_MODULE_SOURCES)
  foreach(m IN LISTS WV_MODULES)
    get_property(dir GLOBAL PROPERTY WV_MODULE_DIR_${m})
    get_property(uses GLOBAL PROPERTY WV_MODULE_USES_${m})
    get_property(headers GLOBAL PROPERTY WV_MODULE_HEADERS_${m})
    wv_module_closure(allowed ${uses})
    string(REPLACE ";" "," allowed "${allowed}")
    string(REPLACE ";" "," owned "${headers}")
    string(APPEND WV_MODULE_MAP "${m}|${dir}|${allowed}|${owned}\n")
    file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp
      ${PROJECT_SOURCE_DIR}/src/${dir}/*.c ${PROJECT_SOURCE_DIR}/src/${dir}/*.h)
    list(APPEND WV_MODULE_SOURCES ${files})
  endforeach()
  list(TRANSFORM public PREPEND ${inc}/)
  list(APPEND WV_MODULE_SOURCES ${public})
  file(WRITE ${CMAKE_BINARY_DIR}/module-map.txt "${WV_MODULE_MAP}")
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/module-includes.ok
    COMMAND ${CMAKE_COMMAND} -DSRC=${PROJECT_SOURCE_DIR}/src -DINCLUDE=${PROJECT_SOURCE_DIR}/include
            -DMAP=${CMAKE_BINARY_DIR}/module-map.txt
            -DSTAMP=${CMAKE_BINARY_DIR}/module-includes.ok -P ${WV_CMAKE_DIR}/CheckIncludes.cmake
    DEPENDS ${WV_MODULE_SOURCES} ${CMAKE_BINARY_DIR}/module-map.txt ${WV_CMAKE_DIR}/CheckIncludes.cmake
    COMMENT "Checking module boundaries of includes")
  add_custom_target(wv_check_includes DEPENDS ${CMAKE_BINARY_DIR}/module-includes.ok)
endfunction()
