# The npm package's WebAssembly (web/package/, packed by tools/build-web):
# the player alone, with no emscripten runtime, so that the same file runs
# on a page, in a worker, in node and inside an AudioWorklet. Its few
# imports are provided by web/package/tundra-core.js. With the show's
# archive reader and slide schedule, for the <tundra-show> element. Built twice: plain, and with
# 128-bit SIMD.
set(TUNDRA_PACKAGE_EXPORTS
  tundraVersion tundraCreate tundraDestroy tundraLoadMemory tundraFreeSong tundraStart tundraStop
  tundraRender tundraRenderFloat tundraSetRepeat tundraSetChannelMute tundraGetChannelLevels
  tundraSetStereoSeparation tundraSetTempoFactor tundraSetPitchFactor tundraSetInterpolation tundraGetTempo
  tundraGetInstrumentName tundraGetSampleName tundraGetSongWarning tundraGetPatternCell tundraGetOrderPattern
  tundraWatchRow tundraWatchedRowHeard webSongInfo webDuration webPosition webSeekFrame webSchedulePicture
  webScheduleEnd webArchiveBytes webArchivePicture malloc free)
list(TRANSFORM TUNDRA_PACKAGE_EXPORTS PREPEND "_")
list(JOIN TUNDRA_PACKAGE_EXPORTS "," TUNDRA_PACKAGE_EXPORT_LIST)

foreach(variant plain simd)
  if(variant STREQUAL "simd")
    set(name tundra-player-simd)
  else()
    set(name tundra-player)
  endif()
  add_executable(${name} ${PROJECT_SOURCE_DIR}/web/package/binding.cpp ${PROJECT_SOURCE_DIR}/app/archive.cpp
    ${PROJECT_SOURCE_DIR}/app/schedule.cpp)
  target_link_libraries(${name} PRIVATE tundra_offline_${variant})
  # Every player on a page has an instance of its own: they start small and
  # grow with the songs. The stack holds the loader's 64 KB pattern buffer.
  target_link_options(${name} PRIVATE -sSTANDALONE_WASM=1 --no-entry -sALLOW_MEMORY_GROWTH=1
    -sINITIAL_MEMORY=1MB -sTOTAL_STACK=512KB -sFILESYSTEM=0 -sMALLOC=emmalloc
    "-sEXPORTED_FUNCTIONS=[${TUNDRA_PACKAGE_EXPORT_LIST}]")
  set_target_properties(${name} PROPERTIES SUFFIX ".wasm")
endforeach()
