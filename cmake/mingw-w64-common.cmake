# Shared by the mingw-w64 toolchain files: the compilers of one triplet, its
# sysroot only for libraries and headers, and programs linked statically so
# that they need nothing but Windows' own DLLs.
set(CMAKE_C_COMPILER ${TUNDRA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TUNDRA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TUNDRA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TUNDRA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
