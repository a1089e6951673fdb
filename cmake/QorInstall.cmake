# What `cmake --install` puts where (GNUInstallDirs), the package files that
# let another project find it, and the CPack archive of the same:
#   lib/wxb-be-qor-platform-config.so      the plug-in module (bin/ and .dll
#                                           on Windows, where DLLs live
#                                           beside programs)
#   include/qor/plugin_api.h                the boundary header
#   bin/qor-host                            the reference host
#   lib/cmake/qor-platform-config/          find_package(qor-platform-config):
#                                           qor::plugin_api (the header),
#                                           qor::platform_config (the module),
#                                           qor::qor-host (the host)
#   lib/pkgconfig/qor-platform-config.pc    pkg-config: the header's -I, and
#                                           the module's path as "module"
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
  set(QOR_INSTALL_MODULEDIR ${CMAKE_INSTALL_BINDIR})
else()
  set(QOR_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR})
endif()
set(QOR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/qor-platform-config)
set(QOR_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(QOR_MODULE_FILE wxb-be-qor-platform-config${CMAKE_SHARED_MODULE_SUFFIX})
set(QOR_HOST_FILE qor-host${CMAKE_EXECUTABLE_SUFFIX})

install(TARGETS wxb-be-qor-platform-config LIBRARY DESTINATION ${QOR_INSTALL_MODULEDIR})
install(TARGETS qor-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/qor/plugin_api.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qor)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qor-platform-config-config.cmake.in
  ${PROJECT_BINARY_DIR}/qor-platform-config-config.cmake
  INSTALL_DESTINATION ${QOR_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_BINDIR QOR_INSTALL_MODULEDIR)
# The module is built for one architecture: a project built for another
# (a 64-bit one for the 32-bit module) does not accept the package.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qor-platform-config-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/qor-platform-config-config.cmake
  ${PROJECT_BINARY_DIR}/qor-platform-config-config-version.cmake
  DESTINATION ${QOR_INSTALL_CMAKEDIR})

# The .pc file finds its prefix from where it lies, so that it stays right
# whatever --prefix the install is given.
file(RELATIVE_PATH QOR_PKGCONFIG_TO_PREFIX /prefix/${QOR_INSTALL_PKGCONFIGDIR} /prefix)
string(REGEX REPLACE "/$" "" QOR_PKGCONFIG_TO_PREFIX "${QOR_PKGCONFIG_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/qor-platform-config.pc.in
  ${PROJECT_BINARY_DIR}/qor-platform-config.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qor-platform-config.pc DESTINATION ${QOR_INSTALL_PKGCONFIGDIR})

set(CPACK_PACKAGE_NAME qor-platform-config)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "The wxb-be-qor-platform-config plug-in module, its boundary header and the qor-host reference host")
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_GENERATOR TGZ)
include(CPack)
