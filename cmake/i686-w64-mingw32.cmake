# Toolchain for the product: the 32-bit Windows DLL, cross-built with
# MinGW-w64 (posix thread model) and run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QOR_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QOR_MINGW_TRIPLE}-windres)

# Programs and DLLs carry their C++ runtime, libgcc and winpthreads: they run
# under Wine (and on Windows) without MinGW DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Libraries built for MinGW by scripts/setup-win32.sh (libyaml).
get_filename_component(QOR_MINGW_CACHE_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../.cache/mingw32" ABSOLUTE)

# Nothing from the build machine's /usr/include or /usr/lib may enter a
# MinGW compile: look only below the cross prefixes.
set(CMAKE_FIND_ROOT_PATH /usr/${QOR_MINGW_TRIPLE} ${QOR_MINGW_CACHE_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine, through a wrapper that keeps a headless Wine
# session of its own.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
