# GoogleTest for a Windows build, compiled from its sources: no GoogleTest
# built for mingw-w64 is packaged to be found, and Debian's googletest
# package installs the sources in /usr/src/googletest.
set(TUNDRA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the Windows tests")
if(EXISTS ${TUNDRA_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # With MSVC, the same C runtime as the rest of the build.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${TUNDRA_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Newer GoogleTest names its targets GTest::... itself.
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  set(GTest_FOUND TRUE)
  message(STATUS "tundra: GoogleTest built from its sources in ${TUNDRA_GOOGLETEST_SOURCE}")
endif()
