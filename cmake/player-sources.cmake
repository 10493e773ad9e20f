# The player's sources, for the desktop, Windows and web builds alike. The
# core half (loading, replaying, mixing, the output core and its pump
# driver) needs no device library and no threads; the live half opens the
# platform's sound device and, where there are threads, starts the thread
# driver. Each build adds its platform's files to the two halves.
file(GLOB_RECURSE TUNDRA_CORE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/player/*.cpp)
set(TUNDRA_LIVE_PLAYER_SOURCES ${PROJECT_SOURCE_DIR}/player/api/live.cpp)
list(REMOVE_ITEM TUNDRA_CORE_SOURCES ${PROJECT_SOURCE_DIR}/player/api/live.cpp
     ${PROJECT_SOURCE_DIR}/player/output_thread.cpp)
if(NOT EMSCRIPTEN)
  list(APPEND TUNDRA_LIVE_PLAYER_SOURCES ${PROJECT_SOURCE_DIR}/player/output_thread.cpp)
endif()
