# A Windows tree whose programs Wine runs here: CMAKE_CROSSCOMPILING_EMULATOR
# (and TUNDRA_WINE for the scripts) become wrappers of Wine's wine64 and
# wineserver in the tree's wine/ folder, which set what every test wants
# (cmake/wine.in), so that `ctest` in the tree works as it is.
set(TUNDRA_REAL_WINE ${CMAKE_CROSSCOMPILING_EMULATOR})
get_filename_component(wine_dir ${TUNDRA_REAL_WINE} DIRECTORY)
set(dir ${PROJECT_BINARY_DIR}/wine)
set(prefix ${PROJECT_BINARY_DIR}/wineprefix)
set(wine ${TUNDRA_REAL_WINE})
set(wineserver ${wine_dir}/wineserver)
file(WRITE ${dir}/no-sound.conf "# no sound device\n")
foreach(tool wine64 wineserver)
  set(real ${wine_dir}/${tool})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wine.in ${dir}/${tool} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CMAKE_CROSSCOMPILING_EMULATOR ${dir}/wine64)
