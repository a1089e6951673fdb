# The fuzz targets: fuzz/<name>.cc each defines LLVMFuzzerTestOneInput. Its
# saved inputs live in fuzz/corpus/<name>/ (hand-made seeds) and
# fuzz/regressions/<name>/ (inputs that once failed, or that reach paths the
# seeds miss); both are replayed by the tests. fuzz/findings/<name>/ holds
# inputs that still fail and is not replayed.
#
# Included by fuzz/CMakeLists.txt (libFuzzer programs) and by
# tests/fuzz/CMakeLists.txt (the same files with a replay main).
set(QOR_FUZZ_TARGETS
  json_reader
  yaml_reader
  msgpack_reader
  base64_decode
  notification
  request_dispatch)

# Compiles `target` as fuzz target `name` and links what that target needs.
function(qor_fuzz_target target name)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/${name}.cc)
  qor_target_defaults(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  if(name STREQUAL "notification")
    # The plug-in as the desktop client gets it: the built module, loaded by
    # the reference host.
    target_link_libraries(${target} PRIVATE qor_host_lib)
    target_compile_definitions(${target} PRIVATE
      QOR_FUZZ_MODULE="$<TARGET_FILE:wxb-be-qor-platform-config>")
    add_dependencies(${target} wxb-be-qor-platform-config)
  elseif(name STREQUAL "request_dispatch")
    target_link_libraries(${target} PRIVATE qor_dispatch)
  elseif(name STREQUAL "base64_decode")
    target_link_libraries(${target} PRIVATE qor_binding)
  else()
    target_link_libraries(${target} PRIVATE qor_serialization)
  endif()
endfunction()
