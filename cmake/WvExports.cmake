# The exports list (src/libwvwpi.exports): read at configure time to make the
# linker's version script, and by the test that compares the library's
# dynamic symbols with it.

# wv_read_exports(<out> <file>): the names of the list in their order. A line
# holds one C identifier, or nothing; '#' starts a comment. Anything else, or
# a name given twice, stops with the file and line number.
function(wv_read_exports out file)
  file(STRINGS ${file} lines)
  set(names)
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "${file}:${n}: not a C identifier: '${line}'")
    endif()
    if(line IN_LIST names)
      message(FATAL_ERROR "${file}:${n}: '${line}' is listed twice")
    endif()
    list(APPEND names ${line})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${file}: names no symbol")
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# wv_write_version_script(<list> <map>): the linker's version script of the
# list. Written only when its text changes, so that the library is linked
# again only when the list really changed.
function(wv_write_version_script list map)
  wv_read_exports(names ${list})
  set(text "/* Generated from ${list}; edit that list, not this file. */\n{\n  global:\n")
  foreach(name IN LISTS names)
    string(APPEND text "    ${name};\n")
  endforeach()
  string(APPEND text "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT ${map} CONTENT "${text}" @ONLY)
endfunction()
