# cmake --install: the libraries below the viewer, their headers under
# include/orvex (users include "mesh/Polyx.h", "lines/line_pass.h", ...), a
# CMake package (find_package(Polyx) gives Polyx::polyx, Polyx::lines and
# Polyx::render), pkg-config files (polyx, orvex-lines, orvex-render) and
# the programs.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORVEX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/orvex)
set(ORVEX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Polyx)

set_target_properties(orvex_lines PROPERTIES EXPORT_NAME lines)
set_target_properties(orvex_render PROPERTIES EXPORT_NAME render)
foreach(lib polyx orvex_lines orvex_render)
  target_include_directories(${lib} PUBLIC $<INSTALL_INTERFACE:${ORVEX_INSTALL_INCLUDEDIR}>)
endforeach()

install(TARGETS polyx orvex_lines orvex_render EXPORT PolyxTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS orvex orvex-render meshconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(folder mesh lines render)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${folder}/ DESTINATION ${ORVEX_INSTALL_INCLUDEDIR}/${folder}
          FILES_MATCHING PATTERN "*.h")
endforeach()

install(EXPORT PolyxTargets NAMESPACE Polyx:: DESTINATION ${ORVEX_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/PolyxConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/PolyxConfig.cmake
                              INSTALL_DESTINATION ${ORVEX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/PolyxConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/PolyxConfig.cmake ${CMAKE_BINARY_DIR}/PolyxConfigVersion.cmake
        DESTINATION ${ORVEX_INSTALL_CMAKEDIR})

# The files name their prefix relative to where they lie, so that an
# installation moved or made with --prefix still points at its own headers.
file(RELATIVE_PATH ORVEX_PC_UP /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ORVEX_PC_UP "${ORVEX_PC_UP}")
set(ORVEX_PC_PREFIX "\${pcfiledir}/${ORVEX_PC_UP}")
foreach(pc polyx orvex-lines orvex-render)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
