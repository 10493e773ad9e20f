# The web build, with emscripten: the player's offline half, xmrender for
# node (reading and writing the machine's files) and the show's page
# (WebGL, Web Audio, no threads). tools/build-web drives it. The desktop
# libraries are not looked for: the sysroot's SDL2 package names a port
# that cannot be built here, and the browser has no desktop OpenGL.
set(TUNDRA_WEB_SIMD ON CACHE BOOL "Build the WebAssembly SIMD mixer kernel")

file(GLOB_RECURSE TUNDRA_CORE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/player/*.cpp)
list(REMOVE_ITEM TUNDRA_CORE_SOURCES ${PROJECT_SOURCE_DIR}/player/output.cpp)
list(APPEND TUNDRA_CORE_SOURCES ${PROJECT_SOURCE_DIR}/platform/file_posix.cpp)

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/include/tundra)
file(WRITE ${PROJECT_BINARY_DIR}/include/tundra/player.h "#include \"${PROJECT_SOURCE_DIR}/player/player.h\"\n")

add_library(tundra_offline STATIC ${TUNDRA_CORE_SOURCES})
target_include_directories(tundra_offline PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/include)

# Node: the same command line as the desktop's, on the machine's files.
add_library(cli STATIC ${PROJECT_SOURCE_DIR}/tools/cli/cli.cpp)
target_include_directories(cli PUBLIC ${PROJECT_SOURCE_DIR})
add_executable(xmrender ${PROJECT_SOURCE_DIR}/tools/xmrender/xmrender.cpp
  ${PROJECT_SOURCE_DIR}/tools/xmrender/output_file_posix.cpp)
target_link_libraries(xmrender PRIVATE tundra_offline cli)
target_link_options(xmrender PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1
  -sEXIT_RUNTIME=1)
set_target_properties(xmrender PROPERTIES SUFFIX ".js")

# The show's page: the show's own code over the web platform layer, drawn
# through emscripten's emulation of the fixed-function OpenGL the desktop
# show uses, so the browser runs the very same drawing code.
add_executable(tundra-web
  ${PROJECT_SOURCE_DIR}/web/show_web.cpp
  ${PROJECT_SOURCE_DIR}/app/archive.cpp ${PROJECT_SOURCE_DIR}/app/schedule.cpp
  ${PROJECT_SOURCE_DIR}/app/pictures.cpp ${PROJECT_SOURCE_DIR}/app/song.cpp ${PROJECT_SOURCE_DIR}/app/show.cpp
  ${PROJECT_SOURCE_DIR}/platform/video_web.cpp ${PROJECT_SOURCE_DIR}/platform/audio_web.cpp
  ${PROJECT_SOURCE_DIR}/player/output_web.cpp)
target_link_libraries(tundra-web PRIVATE tundra_offline)
target_link_options(tundra-web PRIVATE -sENVIRONMENT=web -sLEGACY_GL_EMULATION=1 -sGL_FFP_ONLY=1
  -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=1 -sALLOW_MEMORY_GROWTH=1 -sMINIFY_HTML=0
  "-sEXPORTED_RUNTIME_METHODS=['FS']")
set_target_properties(tundra-web PROPERTIES OUTPUT_NAME tundra SUFFIX ".js")
