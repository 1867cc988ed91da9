# Installation as a C library: the shared library with its SONAME links, the
# headers of include/wv, a pkg-config file and a CMake package whose imported
# target is wvwpi::wvwpi. The static archive is for the tests and benchmarks
# and is not installed.
include(CMakePackageConfigHelpers)

set(WV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/wvwpi CACHE STRING
  "Where the CMake package files are installed, under the prefix")
set(WV_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig CACHE STRING
  "Where libwvwpi.pc is installed, under the prefix")

install(TARGETS wvwpi EXPORT wvwpiTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT Runtime
    NAMELINK_COMPONENT Development
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT Development)

install(EXPORT wvwpiTargets
  NAMESPACE wvwpi::
  FILE wvwpiTargets.cmake
  DESTINATION ${WV_INSTALL_CMAKEDIR}
  COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/wvwpiConfig.cmake.in
  ${CMAKE_BINARY_DIR}/wvwpiConfig.cmake
  INSTALL_DESTINATION ${WV_INSTALL_CMAKEDIR})
# The interface is C linkage kept stable within a major version (the SONAME
# carries the major number), so any 1.x satisfies a request for 1.y, y <= x.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/wvwpiConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/wvwpiConfig.cmake ${CMAKE_BINARY_DIR}/wvwpiConfigVersion.cmake
  DESTINATION ${WV_INSTALL_CMAKEDIR}
  COMPONENT Development)

# The pkg-config file names absolute directories, so it is made when the
# install runs: `cmake --install <build> --prefix <dir>` then writes <dir>, not
# the prefix the build was configured with. DESTDIR stays out of it, being
# only where a package is staged.
set(WV_PC_LIBS_PRIVATE "-pthread")
foreach(lib IN LISTS CMAKE_DL_LIBS)
  string(APPEND WV_PC_LIBS_PRIVATE " -l${lib}")
endforeach()
# The install needs only the build tree, so what it reads is copied there.
set(WV_PC_DIR ${CMAKE_BINARY_DIR}/install-pc)
configure_file(${PROJECT_SOURCE_DIR}/cmake/libwvwpi.pc.in ${WV_PC_DIR}/libwvwpi.pc.in COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/WvPkgConfig.cmake ${WV_PC_DIR}/WvPkgConfig.cmake COPYONLY)
set(WV_PC_FILE ${WV_PC_DIR}/libwvwpi.pc)
install(CODE "
  set(WV_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(WV_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(WV_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(WV_PC_VERSION \"${PROJECT_VERSION}\")
  set(WV_PC_LIBS_PRIVATE \"${WV_PC_LIBS_PRIVATE}\")
  set(TEMPLATE \"${WV_PC_DIR}/libwvwpi.pc.in\")
  set(OUTPUT \"${WV_PC_FILE}\")
  include(\"${WV_PC_DIR}/WvPkgConfig.cmake\")
" COMPONENT Development)
install(FILES ${WV_PC_FILE} DESTINATION ${WV_INSTALL_PKGCONFIGDIR} COMPONENT Development)
