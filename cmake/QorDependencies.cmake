# Every dependency comes from the system's packages (scripts/setup.sh installs them).
find_package(ZLIB REQUIRED)
find_package(RapidJSON CONFIG REQUIRED)

find_path(YAML_INCLUDE_DIR yaml.h REQUIRED)
find_library(YAML_LIBRARY yaml REQUIRED)
add_library(qor_yaml INTERFACE)
target_include_directories(qor_yaml INTERFACE ${YAML_INCLUDE_DIR})
target_link_libraries(qor_yaml INTERFACE ${YAML_LIBRARY})

add_library(qor_rapidjson INTERFACE)
target_include_directories(qor_rapidjson SYSTEM INTERFACE ${RapidJSON_INCLUDE_DIRS} ${RAPIDJSON_INCLUDE_DIRS})

find_package(Threads REQUIRED)

if(QOR_BUILD_TESTS)
  include(GoogleTest)
  # GoogleTest is built from the sources the system package installs, with our
  # own compiler flags, so that it matches the target (-m32, sanitizers).
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

if(QOR_BUILD_BENCH)
  find_package(benchmark QUIET)
endif()
