# Installs libtundra, <tundra/player.h>, a CMake package (find_package(tundra)
# gives the imported target tundra::player) and a pkg-config file (tundra.pc)
# with every flag a C host needs to link.
include(CMakePackageConfigHelpers)

install(TARGETS tundra_player EXPORT tundraTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/player/player.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tundra)

set(TUNDRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tundra)
# A static library hands its SDL2 dependency on to the host's link.
if(TUNDRA_AUDIO STREQUAL "sdl" AND NOT BUILD_SHARED_LIBS)
  set(TUNDRA_NEEDS_SDL2 TRUE)
else()
  set(TUNDRA_NEEDS_SDL2 FALSE)
endif()
install(EXPORT tundraTargets NAMESPACE tundra:: DESTINATION ${TUNDRA_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tundraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tundraConfig.cmake INSTALL_DESTINATION ${TUNDRA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tundraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tundraConfig.cmake ${PROJECT_BINARY_DIR}/tundraConfigVersion.cmake
  DESTINATION ${TUNDRA_CMAKE_DIR})

# A C host links the C++ runtime and the maths library itself when the
# library is static; a shared library brings them along.
set(TUNDRA_PC_SYSTEM_LIBS "")
if(TUNDRA_AUDIO STREQUAL "sdl")
  string(APPEND TUNDRA_PC_SYSTEM_LIBS " -lSDL2")
elseif(TUNDRA_AUDIO STREQUAL "waveout")
  string(APPEND TUNDRA_PC_SYSTEM_LIBS " -lwinmm")
endif()
if(NOT WIN32)
  string(APPEND TUNDRA_PC_SYSTEM_LIBS " -lpthread")
endif()
string(APPEND TUNDRA_PC_SYSTEM_LIBS " -lstdc++")
if(NOT WIN32)
  string(APPEND TUNDRA_PC_SYSTEM_LIBS " -lm")
endif()
if(BUILD_SHARED_LIBS)
  set(TUNDRA_PC_LIBS "")
  set(TUNDRA_PC_LIBS_PRIVATE "${TUNDRA_PC_SYSTEM_LIBS}")
  set(TUNDRA_PC_CFLAGS " -DTUNDRA_SHARED")
else()
  set(TUNDRA_PC_LIBS "${TUNDRA_PC_SYSTEM_LIBS}")
  set(TUNDRA_PC_LIBS_PRIVATE "")
  set(TUNDRA_PC_CFLAGS "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/tundra.pc.in ${PROJECT_BINARY_DIR}/tundra.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tundra.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
