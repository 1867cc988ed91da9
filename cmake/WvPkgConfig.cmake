# Writes libwvwpi.pc at install time (see WvInstall.cmake). Expects
# WV_PC_PREFIX (the prefix the install runs with), WV_PC_LIBDIR and
# WV_PC_INCLUDEDIR (the GNUInstallDirs values: relative to the prefix, or
# absolute), WV_PC_VERSION and WV_PC_LIBS_PRIVATE; TEMPLATE and OUTPUT name
# the files.

# A directory under the prefix is written through ${prefix}, so that the file
# still reads right when a packager moves the tree by editing one line.
foreach(kind LIBDIR INCLUDEDIR)
  if(NOT IS_ABSOLUTE "${WV_PC_${kind}}")
    if(kind STREQUAL "LIBDIR")
      set(WV_PC_${kind} "\${exec_prefix}/${WV_PC_${kind}}")
    else()
      set(WV_PC_${kind} "\${prefix}/${WV_PC_${kind}}")
    endif()
  endif()
endforeach()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
