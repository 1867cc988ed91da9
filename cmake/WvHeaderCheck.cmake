# Every exported header compiles alone: one generated translation unit per
# header that includes it and nothing else, built as C11 and as C++20 with
# warnings as errors on every build, so that a header which leans on an
# include or a macro of its users' fails the build. The C flags are the
# strictest a POSIX program uses: no GNU dialect, no _GNU_SOURCE.
set(WV_HEADER_CHECK_DIR ${CMAKE_BINARY_DIR}/header-check)
set(WV_HEADER_CHECK_C)
set(WV_HEADER_CHECK_CXX)
foreach(h IN LISTS WV_PUBLIC_HEADERS)
  get_filename_component(name ${h} NAME_WE)
  foreach(ext c cpp)
    set(tu ${WV_HEADER_CHECK_DIR}/${name}.${ext})
    file(CONFIGURE OUTPUT ${tu} CONTENT "#include <wv/${name}.h>\n")
    if(ext STREQUAL "c")
      list(APPEND WV_HEADER_CHECK_C ${tu})
    else()
      list(APPEND WV_HEADER_CHECK_CXX ${tu})
    endif()
  endforeach()
endforeach()

add_library(wv_header_check_c OBJECT ${WV_HEADER_CHECK_C})
set_target_properties(wv_header_check_c PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON
  C_EXTENSIONS OFF)
target_compile_definitions(wv_header_check_c PRIVATE _POSIX_C_SOURCE=200809L)

add_library(wv_header_check_cxx OBJECT ${WV_HEADER_CHECK_CXX})
set_target_properties(wv_header_check_cxx PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
  CXX_EXTENSIONS OFF)

foreach(t wv_header_check_c wv_header_check_cxx)
  # Through the include directory the way an installed user sees it, not
  # through the library's own sources.
  target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_compile_options(${t} PRIVATE -Wall -Wextra -Werror)
endforeach()
