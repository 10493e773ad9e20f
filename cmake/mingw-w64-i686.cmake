# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686):
#   cmake -S . -B build-win32 -G Ninja --toolchain cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TUNDRA_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# The replayer and mixer round every float and double operation once, as
# SSE2 does; x87 keeps intermediates in 80 bits and would change the sound.
# So SSE2 arithmetic (every x86 processor since 2003 has it), which also
# turns on the mixer's SSE2 loops. Windows calls back into a program (thread
# entries) with the stack aligned to 4 bytes only: realign it, since SSE
# spills need 16.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
