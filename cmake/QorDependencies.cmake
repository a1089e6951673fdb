# Every dependency comes from the system's packages (scripts/setup.sh installs
# them; scripts/setup-win32.sh adds the MinGW ones and builds libyaml for MinGW).
set(QOR_WINDOWS_CROSS OFF)
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(QOR_WINDOWS_CROSS ON)
endif()

if(WIN32)
  # The DLL depends on system DLLs only: zlib is linked in.
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

find_path(YAML_INCLUDE_DIR yaml.h REQUIRED)
if(WIN32)
  find_library(YAML_LIBRARY NAMES libyaml.a yaml REQUIRED)
else()
  find_library(YAML_LIBRARY yaml REQUIRED)
endif()
add_library(qor_yaml INTERFACE)
target_include_directories(qor_yaml INTERFACE ${YAML_INCLUDE_DIR})
target_link_libraries(qor_yaml INTERFACE ${YAML_LIBRARY})
if(WIN32)
  # A static libyaml: its declarations must not be dllimport.
  target_compile_definitions(qor_yaml INTERFACE YAML_DECLARE_STATIC)
endif()

add_library(qor_rapidjson INTERFACE)
if(QOR_WINDOWS_CROSS)
  # RapidJSON is header-only and the same for every target, but the system
  # package installs it into the build machine's /usr/include, which must never
  # enter a MinGW compile. The build tree gets an include folder holding only a
  # link to the package's rapidjson/ headers.
  find_path(QOR_RAPIDJSON_SYSTEM_INCLUDE rapidjson/rapidjson.h
    PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(qor_rapidjson_include ${CMAKE_BINARY_DIR}/rapidjson-include)
  file(MAKE_DIRECTORY ${qor_rapidjson_include})
  file(CREATE_LINK ${QOR_RAPIDJSON_SYSTEM_INCLUDE}/rapidjson ${qor_rapidjson_include}/rapidjson SYMBOLIC)
  target_include_directories(qor_rapidjson SYSTEM INTERFACE ${qor_rapidjson_include})
else()
  find_package(RapidJSON CONFIG REQUIRED)
  target_include_directories(qor_rapidjson SYSTEM INTERFACE ${RapidJSON_INCLUDE_DIRS} ${RAPIDJSON_INCLUDE_DIRS})
endif()

find_package(Threads REQUIRED)

if(QOR_BUILD_TESTS)
  include(GoogleTest)
  # GoogleTest is built from the sources the system package installs, with our
  # own compiler flags, so that it matches the target (-m32, MinGW, sanitizers).
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

if(QOR_BUILD_BENCH)
  # Benchmarks only, never the library. Each package is required, so a
  # missing one stops the configure step instead of leaving a measure out;
  # scripts/setup.sh installs them all. Configure with -DQOR_BUILD_BENCH=OFF
  # to do without.
  find_package(benchmark REQUIRED)
  # The peer libraries that qor_bench_compare measures beside ours. It belongs
  # to the default i686 Linux build: Debian's yaml-cpp development package
  # exists for one architecture at a time (setup.sh installs the i386 one),
  # and under a sanitizer the times say nothing (and its own operator new
  # would fight the sanitizer's).
  set(QOR_BENCH_COMPARE OFF)
  if(NOT QOR_BUILD_64 AND NOT WIN32 AND NOT QOR_SANITIZE AND NOT QOR_SANITIZE_THREAD)
    set(QOR_BENCH_COMPARE ON)
    find_package(nlohmann_json 3 REQUIRED)
    find_package(yaml-cpp REQUIRED)
    # msgpack-cxx is header-only; its package config names the build
    # machine's library folder and pulls in Boost, which the parts used here
    # do without.
    find_path(QOR_MSGPACK_INCLUDE_DIR msgpack.hpp REQUIRED)
    add_library(qor_bench_peers INTERFACE)
    target_include_directories(qor_bench_peers SYSTEM INTERFACE ${QOR_MSGPACK_INCLUDE_DIR})
    target_compile_definitions(qor_bench_peers INTERFACE MSGPACK_NO_BOOST)
    target_link_libraries(qor_bench_peers INTERFACE nlohmann_json::nlohmann_json yaml-cpp)
  else()
    message(STATUS "qor_bench_compare: built by the i686 Linux build without sanitizers only")
  endif()
endif()
