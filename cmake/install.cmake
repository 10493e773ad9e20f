# Installs libtundra, <tundra/player.h>, a CMake package (find_package(tundra)
# gives the imported target tundra::player) and a pkg-config file (tundra.pc)
# with every flag a C host needs to link, the manual page tundra(3), the
# licence and the changelog. Components: `library` (the library file),
# `development` (the rest a host builds with), `licence` (LICENSE and
# CHANGELOG.md, which the Debian package carries in Debian's own form).
include(CMakePackageConfigHelpers)

install(TARGETS tundra_player EXPORT tundraTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library)
install(FILES ${PROJECT_SOURCE_DIR}/player/player.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tundra
  COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT licence)
if(TUNDRA_TOP_LEVEL AND NOT WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/manuals.cmake)
  if(TUNDRA_SCDOC)
    tundra_manual(3 tundra development)
  endif()
endif()

set(TUNDRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tundra)
# A static library hands its SDL2 dependency on to the host's link.
if(TUNDRA_AUDIO STREQUAL "sdl" AND NOT BUILD_SHARED_LIBS)
  set(TUNDRA_NEEDS_SDL2 TRUE)
else()
  set(TUNDRA_NEEDS_SDL2 FALSE)
endif()
install(EXPORT tundraTargets NAMESPACE tundra:: DESTINATION ${TUNDRA_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tundraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tundraConfig.cmake INSTALL_DESTINATION ${TUNDRA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tundraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tundraConfig.cmake ${PROJECT_BINARY_DIR}/tundraConfigVersion.cmake
  DESTINATION ${TUNDRA_CMAKE_DIR} COMPONENT development)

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
install(FILES ${PROJECT_BINARY_DIR}/tundra.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
