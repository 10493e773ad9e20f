# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build-win64 -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
# The posix thread model gives the C++ library std::thread (the example host
# uses it); the player's own threads are Win32 threads either way.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TUNDRA_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# x86-64 does its floating point in SSE2, as on Linux: nothing to add.

# Wine runs the programs and tests here: Debian's wine64 package keeps its
# loader in the wine library folder, not on the PATH.
find_program(TUNDRA_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CACHE)
if(TUNDRA_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TUNDRA_WINE64})
endif()
