# Every folder under src/ that holds sources is one module. A module's object
# library is named wv_<folder> (nested folders such as wpi/src take the name of
# their first component). Sources are found by glob so that adding a file needs
# no edit here.
function(wv_discover_modules out_var)
  set(targets)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${child})
      continue()
    endif()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/src/${child}/*.cpp
      ${PROJECT_SOURCE_DIR}/src/${child}/*.c)
    if(NOT srcs)
      continue()
    endif()
    set(t wv_${child})
    add_library(${t} OBJECT ${srcs})
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${t} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
    target_compile_definitions(${t} PRIVATE WV_BUILDING_LIBRARY=1 _GNU_SOURCE=1)
    list(APPEND targets ${t})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()
