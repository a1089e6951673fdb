# The project's warnings, errors all: for every target of the project (not for
# third-party code such as GoogleTest), the reference host included.
function(qor_target_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Werror -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
endfunction()

# Compile settings shared by the plug-in's libraries and the tests: the
# warnings, and src/ and include/ on the include path.
function(qor_target_defaults target)
  qor_target_warnings(${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
endfunction()

# A static library of one src/ folder, linked into the plug-in module and the tests.
function(qor_add_library target)
  add_library(${target} STATIC ${ARGN})
  qor_target_defaults(${target})
endfunction()

# A GoogleTest executable registered with CTest.
function(qor_add_test target)
  add_executable(${target} ${ARGN})
  qor_target_defaults(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    QOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QOR_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QOR_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/.cache/corpora")
  if(QOR_WINDOWS_CROSS)
    # Under Wine each program start costs a few hundred milliseconds: one
    # CTest test per program, which runs all of its cases.
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# Windows only: gives `target` a version resource (cmake/version.rc.in) with
# the project's version, the product name and `description`; the file name
# is the target's output name.
function(qor_add_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(QOR_RC_FILE_TYPE VFT_APP)
    set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
  else()
    set(QOR_RC_FILE_TYPE VFT_DLL)
    set(suffix ${CMAKE_SHARED_MODULE_SUFFIX})
  endif()
  set(QOR_RC_INTERNAL_NAME ${target})
  set(QOR_RC_FILE_NAME ${target}${suffix})
  set(QOR_RC_DESCRIPTION "${description}")
  set(QOR_RC_PRODUCT_NAME "wxb-be-qor-platform-config")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
