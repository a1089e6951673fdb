# CPack's archives, listed and checked:
#  1. the main archive holds the module, the host, the header, the package
#     files and the README, and no debug file; the -debug archive holds the
#     two .debug files and nothing else;
#  2. the module and the host carry no debug sections (objdump -h) while
#     their .debug files do, so the split really happened;
#  3. unpacked into one folder, each binary's .gnu_debuglink finds its debug
#     file there with a matching CRC (objdump -Wk follows the link).
# Run with cmake -P and: BUILD_DIR, WORK_DIR, CPACK, GENERATOR (TGZ or ZIP),
# OBJDUMP, MODULE_DIR (lib or bin), MODULE_FILE, HOST_FILE, DOC_DIR (where
# the README goes, "." for the top).

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

# The files (not folders) in an archive, as `cmake -E tar t` lists them.
function(list_archive archive result)
  run("listing ${archive}" "${CMAKE_COMMAND}" -E tar tf "${archive}")
  string(REGEX REPLACE "\r?\n" ";" entries "${output}")
  list(FILTER entries EXCLUDE REGEX "/$|^$")
  list(SORT entries)
  set(${result} "${entries}" PARENT_SCOPE)
endfunction()

function(expect_listing archive)
  list_archive("${archive}" entries)
  set(expected ${ARGN})
  list(SORT expected)
  if(NOT entries STREQUAL expected)
    string(REPLACE ";" "\n  " entries "${entries}")
    string(REPLACE ";" "\n  " expected "${expected}")
    message(FATAL_ERROR "${archive} holds:\n  ${entries}\nexpected:\n  ${expected}")
  endif()
endfunction()

if(GENERATOR STREQUAL "ZIP")
  set(extension zip)
else()
  set(extension tar.gz)
endif()
if(DOC_DIR STREQUAL ".")
  set(readme README.md)
else()
  set(readme ${DOC_DIR}/README.md)
endif()
set(module ${MODULE_DIR}/${MODULE_FILE})
set(host bin/${HOST_FILE})

file(REMOVE_RECURSE "${WORK_DIR}")
# CPack first builds what is out of date (its preinstall step): nothing, when
# the tests run after the build as they do.
run("cpack" "${CPACK}" -G "${GENERATOR}" --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}/package")
file(GLOB archives RELATIVE "${WORK_DIR}/package" "${WORK_DIR}/package/qor-platform-config-*.${extension}")
list(SORT archives)
list(LENGTH archives count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected a main and a -debug archive, found: ${archives}")
endif()
list(GET archives 0 debug_archive)
list(GET archives 1 main_archive)
if(NOT debug_archive MATCHES "-debug\\.${extension}$" OR main_archive MATCHES "-debug\\.")
  message(FATAL_ERROR "expected a main and a -debug archive, found: ${archives}")
endif()

# 1. what each archive holds
expect_listing("${WORK_DIR}/package/${main_archive}"
  ${module} ${host} include/qor/plugin_api.h ${readme}
  lib/cmake/qor-platform-config/qor-platform-config-config.cmake
  lib/cmake/qor-platform-config/qor-platform-config-config-version.cmake
  lib/pkgconfig/qor-platform-config.pc)
expect_listing("${WORK_DIR}/package/${debug_archive}" ${module}.debug ${host}.debug)

# Both unpacked into one folder, as a user who debugs a crash would.
set(tree "${WORK_DIR}/unpacked")
file(MAKE_DIRECTORY "${tree}")
foreach(archive ${main_archive} ${debug_archive})
  file(ARCHIVE_EXTRACT INPUT "${WORK_DIR}/package/${archive}" DESTINATION "${tree}")
endforeach()

foreach(binary ${module} ${host})
  # 2. debug sections only in the debug file
  run("objdump -h ${binary}" "${OBJDUMP}" -h "${tree}/${binary}")
  if(output MATCHES "[ \t]\\.debug_")
    message(FATAL_ERROR "${binary} still carries debug sections:\n${output}")
  endif()
  if(NOT output MATCHES "[ \t]\\.gnu_debuglink[ \t]")
    message(FATAL_ERROR "${binary} has no .gnu_debuglink section:\n${output}")
  endif()
  run("objdump -h ${binary}.debug" "${OBJDUMP}" -h "${tree}/${binary}.debug")
  if(NOT output MATCHES "[ \t]\\.debug_info[ \t]")
    message(FATAL_ERROR "${binary}.debug has no .debug_info:\n${output}")
  endif()

  # 3. the link names the file beside it, and its CRC matches
  get_filename_component(folder "${tree}/${binary}" DIRECTORY)
  get_filename_component(name "${binary}" NAME)
  execute_process(COMMAND "${OBJDUMP}" -Wk "${name}" WORKING_DIRECTORY "${folder}"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0 OR NOT out MATCHES "Separate debug info file: ${name}\\.debug"
     OR NOT out MATCHES "Found separate debug info file: ${name}\\.debug" OR err MATCHES "CRC does not match")
    message(FATAL_ERROR "${binary}'s debug link does not lead to ${name}.debug (${code}):\n${out}\n${err}")
  endif()
endforeach()
message(STATUS "${main_archive} and ${debug_archive}: stripped binaries, debug files found through their links: ok")
