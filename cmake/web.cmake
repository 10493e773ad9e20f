# The web build, with emscripten: the player's offline half, xmrender for
# node (reading and writing the machine's files) and the npm package's
# WebAssembly, which the show's page plays through (web-package.cmake).
# tools/build-web drives it. The desktop libraries are not looked for: the
# sysroot's SDL2 package names a port that cannot be built here, and the
# browser has no desktop OpenGL.
#
# The player is built twice: plain WebAssembly, and with the 128-bit SIMD
# instructions (and the mixer kernel that uses them). A module that holds
# one SIMD instruction does not load where the engine lacks them, so the
# package asks the engine first and loads the build it can run.

include(${PROJECT_SOURCE_DIR}/cmake/player-sources.cmake)
list(APPEND TUNDRA_CORE_SOURCES ${PROJECT_SOURCE_DIR}/platform/file_posix.cpp)

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/include/tundra)
file(WRITE ${PROJECT_BINARY_DIR}/include/tundra/player.h "#include \"${PROJECT_SOURCE_DIR}/player/player.h\"\n")

foreach(variant plain simd)
  add_library(tundra_offline_${variant} STATIC ${TUNDRA_CORE_SOURCES})
  target_include_directories(tundra_offline_${variant} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/include)
  if(variant STREQUAL "simd")
    target_compile_options(tundra_offline_${variant} PUBLIC -msimd128)
    target_link_options(tundra_offline_${variant} PUBLIC -msimd128)
  endif()
endforeach()

# Node: the same command line as the desktop's, on the machine's files. Node
# runs SIMD; TUNDRA_MIXER_KERNEL=portable picks the plain loops.
add_library(cli STATIC ${PROJECT_SOURCE_DIR}/tools/cli/cli.cpp ${PROJECT_SOURCE_DIR}/tools/cli/version.cpp
  ${PROJECT_SOURCE_DIR}/tools/cli/output_file.cpp ${PROJECT_SOURCE_DIR}/tools/cli/output_file_posix.cpp)
target_include_directories(cli PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(cli PUBLIC tundra_offline_simd)
add_executable(xmrender ${PROJECT_SOURCE_DIR}/tools/xmrender/xmrender.cpp
  ${PROJECT_SOURCE_DIR}/tools/xmrender/sample_format.cpp ${PROJECT_SOURCE_DIR}/tools/xmrender/song_info.cpp)
target_link_libraries(xmrender PRIVATE tundra_offline_simd cli)
target_link_options(xmrender PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1
  -sEXIT_RUNTIME=1 --pre-js ${PROJECT_SOURCE_DIR}/web/node-env.js)
set_property(TARGET xmrender APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/node-env.js)
set_target_properties(xmrender PROPERTIES SUFFIX ".js")

# The mixer's unit tests under node on the SIMD build, so the simd128 kernel
# is held to the portable loops as every other kernel is. GoogleTest is built
# from Debian's sources (the googletest package), without threads.
set(TUNDRA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the web tests")
if(EXISTS ${TUNDRA_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${TUNDRA_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(MIXER_TESTS mixer_test.cpp mixer_reference_test.cpp kernel_edge_test.cpp kernel_choice_test.cpp)
  list(APPEND MIXER_TESTS kernel_store_test.cpp mixer_write_test.cpp interpolation_test.cpp)
  list(TRANSFORM MIXER_TESTS PREPEND ${PROJECT_SOURCE_DIR}/tests/mixer/)
  add_executable(test_mixer_web ${MIXER_TESTS})
  target_link_libraries(test_mixer_web PRIVATE tundra_offline_simd gtest gtest_main)
  target_link_options(test_mixer_web PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1
    -sEXIT_RUNTIME=1 --pre-js ${PROJECT_SOURCE_DIR}/web/node-env.js)
  set_target_properties(test_mixer_web PROPERTIES SUFFIX ".js")
endif()
include(${PROJECT_SOURCE_DIR}/cmake/web-package.cmake)
