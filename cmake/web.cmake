# The web build, with emscripten: the player's offline half, xmrender for
# node (reading and writing the machine's files) and the show's page
# (WebGL, Web Audio, no threads). tools/build-web drives it. The desktop
# libraries are not looked for: the sysroot's SDL2 package names a port
# that cannot be built here, and the browser has no desktop OpenGL.
#
# Everything is built twice: plain WebAssembly, and with the 128-bit SIMD
# instructions (and the mixer kernel that uses them). A module that holds
# one SIMD instruction does not load where the engine lacks them, so the
# page asks the browser first and loads the build it can run.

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

# What the page's scripts may call besides its own web* functions (which
# keep themselves): the player's queries for visualisers, and the memory
# they pass a record through.
set(TUNDRA_WEB_EXPORTS main tundraGetPatternCell tundraGetOrderPattern malloc free)
list(TRANSFORM TUNDRA_WEB_EXPORTS PREPEND "_" OUTPUT_VARIABLE TUNDRA_WEB_EXPORT_LIST)
list(JOIN TUNDRA_WEB_EXPORT_LIST "," TUNDRA_WEB_EXPORT_LIST)

# The show's page: the show's own code over the web platform layer, drawn
# through emscripten's emulation of the fixed-function OpenGL the desktop
# show uses, so the browser runs the very same drawing code.
foreach(variant plain simd)
  if(variant STREQUAL "simd")
    set(target tundra-web-simd)
    set(name tundra-simd)
  else()
    set(target tundra-web)
    set(name tundra)
  endif()
  add_executable(${target}
    ${PROJECT_SOURCE_DIR}/web/show_web.cpp
    ${PROJECT_SOURCE_DIR}/app/archive.cpp ${PROJECT_SOURCE_DIR}/app/schedule.cpp
    ${PROJECT_SOURCE_DIR}/app/pictures.cpp ${PROJECT_SOURCE_DIR}/app/song.cpp ${PROJECT_SOURCE_DIR}/app/show.cpp
    ${PROJECT_SOURCE_DIR}/platform/video_web.cpp ${PROJECT_SOURCE_DIR}/platform/audio_web.cpp
    ${TUNDRA_LIVE_PLAYER_SOURCES})
  target_link_libraries(${target} PRIVATE tundra_offline_${variant})
  target_link_options(${target} PRIVATE -sENVIRONMENT=web -sLEGACY_GL_EMULATION=1 -sGL_FFP_ONLY=1
    -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=1 -sALLOW_MEMORY_GROWTH=1 -sMINIFY_HTML=0
    "-sEXPORTED_RUNTIME_METHODS=['FS','ccall','UTF8ToString']" "-sEXPORTED_FUNCTIONS=[${TUNDRA_WEB_EXPORT_LIST}]")
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} SUFFIX ".js")
endforeach()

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
  list(APPEND MIXER_TESTS kernel_store_test.cpp mixer_write_test.cpp)
  list(TRANSFORM MIXER_TESTS PREPEND ${PROJECT_SOURCE_DIR}/tests/mixer/)
  add_executable(test_mixer_web ${MIXER_TESTS})
  target_link_libraries(test_mixer_web PRIVATE tundra_offline_simd gtest gtest_main)
  target_link_options(test_mixer_web PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1
    -sEXIT_RUNTIME=1 --pre-js ${PROJECT_SOURCE_DIR}/web/node-env.js)
  set_target_properties(test_mixer_web PROPERTIES SUFFIX ".js")
endif()
include(${PROJECT_SOURCE_DIR}/cmake/web-package.cmake)
