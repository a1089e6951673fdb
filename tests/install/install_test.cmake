# Installs the build into a fresh prefix and checks what a user gets there:
#  1. `cmake --install BUILD --prefix P` puts the module, the header, the host
#     and the package files in their places;
#  2. a consumer project (consumer/) configured with only P to search finds
#     the package with find_package (and pkg-config), builds against the
#     header, and - outside the sanitizer build, whose module needs the
#     sanitizer runtime loaded first - loads the installed module through its
#     export;
#  3. the installed host loads the installed module (`qor-host info`): both
#     are the stripped copies, installed with their debug files beside them.
# CPack's archives have a test of their own (package_test.cmake).
# Run with cmake -P and: BUILD_DIR, WORK_DIR, CONSUMER_DIR, GENERATOR,
# TOOLCHAIN (may be empty), C_COMPILER, CXX_COMPILER, SANITIZED, MODULE_FILE,
# HOST_FILE.

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

function(expect_files root)
  foreach(file ${ARGN})
    if(NOT EXISTS "${root}/${file}")
      file(GLOB_RECURSE found RELATIVE "${root}" "${root}/*")
      message(FATAL_ERROR "${file} is missing under ${root}; there is:\n${found}")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

# 1. install
run("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
set(installed
  lib/${MODULE_FILE}
  include/qor/plugin_api.h
  bin/${HOST_FILE}
  lib/cmake/qor-platform-config/qor-platform-config-config.cmake
  lib/cmake/qor-platform-config/qor-platform-config-config-version.cmake
  lib/pkgconfig/qor-platform-config.pc
  lib/${MODULE_FILE}.debug
  bin/${HOST_FILE}.debug
  share/doc/qor-platform-config/README.md)
expect_files("${prefix}" ${installed})

# 2. the consumer
set(configure "${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${WORK_DIR}/consumer" -G "${GENERATOR}"
  "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
if(TOOLCHAIN)
  list(APPEND configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
endif()
run("configuring the consumer" ${configure})
run("building the consumer" "${CMAKE_COMMAND}" --build "${WORK_DIR}/consumer")
run("the pkg-config consumer" "${WORK_DIR}/consumer/consumer_pc")
if(NOT SANITIZED)
  run("the consumer" "${WORK_DIR}/consumer/consumer")
  if(NOT output MATCHES "loaded qor-platform-config 18\\.0\\.0")
    message(FATAL_ERROR "the consumer said: ${output}")
  endif()
endif()

# 3. the installed host with the installed module
run("qor-host info" "${prefix}/bin/${HOST_FILE}" info "${prefix}/lib/${MODULE_FILE}")
if(NOT output MATCHES "Short name: qor-platform-config" OR NOT output MATCHES "Initialise: ok")
  message(FATAL_ERROR "qor-host info said: ${output}")
endif()

message(STATUS "installed, found and built against: ok")
