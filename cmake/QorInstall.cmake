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
#   share/doc/qor-platform-config/README.md the README (at the top on Windows)
# The module and the host are installed stripped; their debug information
# goes beside them as NAME.debug (component "debug"), which each stripped
# binary names in its .gnu_debuglink section, so that a debugger finds it
# when both lie in one folder. CPack makes two archives (TGZ, ZIP on
# Windows): everything else, and -debug with the .debug files, unpacked into
# the same folder.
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
if(WIN32)
  set(QOR_INSTALL_DOCDIR .)
else()
  set(QOR_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/qor-platform-config)
endif()
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)

# build/stripped/FILE and FILE.debug from a target's binary, made with the
# toolchain's own tools (MinGW's for the DLL), in the default build.
set(QOR_STRIPPED_DIR ${PROJECT_BINARY_DIR}/stripped)
set(qor_stripped_files)
foreach(pair wxb-be-qor-platform-config:${QOR_MODULE_FILE} qor-host:${QOR_HOST_FILE})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 target)
  list(GET pair 1 file)
  set(out ${QOR_STRIPPED_DIR}/${file})
  add_custom_command(OUTPUT ${out} ${out}.debug
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QOR_STRIPPED_DIR}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${out}.debug
    COMMAND ${CMAKE_STRIP} --strip-all -o ${out} $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${out}.debug ${out}
    DEPENDS ${target}
    COMMENT "Splitting the debug information off ${file}"
    VERBATIM)
  list(APPEND qor_stripped_files ${out} ${out}.debug)
endforeach()
add_custom_target(qor_stripped ALL DEPENDS ${qor_stripped_files})

install(PROGRAMS ${QOR_STRIPPED_DIR}/${QOR_MODULE_FILE} DESTINATION ${QOR_INSTALL_MODULEDIR})
install(PROGRAMS ${QOR_STRIPPED_DIR}/${QOR_HOST_FILE} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QOR_STRIPPED_DIR}/${QOR_MODULE_FILE}.debug DESTINATION ${QOR_INSTALL_MODULEDIR} COMPONENT debug)
install(FILES ${QOR_STRIPPED_DIR}/${QOR_HOST_FILE}.debug DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT debug)
install(FILES ${PROJECT_SOURCE_DIR}/include/qor/plugin_api.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qor)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QOR_INSTALL_DOCDIR})
# The license travels beside the README once the repository has one.
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${QOR_INSTALL_DOCDIR})
endif()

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
if(WIN32)
  set(QOR_PACKAGE_GENERATOR ZIP)
else()
  set(QOR_PACKAGE_GENERATOR TGZ)
endif()
set(CPACK_GENERATOR ${QOR_PACKAGE_GENERATOR})
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime debug)
set(CPACK_ARCHIVE_RUNTIME_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_ARCHIVE_DEBUG_FILE_NAME ${CPACK_ARCHIVE_RUNTIME_FILE_NAME}-debug)
include(CPack)
