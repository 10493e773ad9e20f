# Windows: what the build leaves out, said in the configure output, and the
# release package. `cpack` (or the package target) in a Windows tree makes
# tundra-VERSION-win64.zip (win32 for a 32-bit build): the show, the demo
# show's two files, xmrender, xmplay, README.txt, LICENSE.txt and
# THIRD-PARTY.txt in one folder, so that a person unzips it and double-clicks
# tundra.exe.
if(TUNDRA_BUILD_BENCH AND NOT benchmark_FOUND)
  message(STATUS "tundra: no Google Benchmark for this compiler, so no benchmarks")
endif()
if(TUNDRA_BUILD_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(STATUS "tundra: the fuzzers need clang's libFuzzer; left out")
endif()
if(NOT TARGET tundra OR NOT TARGET xmrender OR NOT TARGET xmplay OR NOT TARGET make-song OR NOT TARGET make-pictures)
  message(STATUS "tundra: no release package without the show and the tools")
  return()
endif()

# The demo show's files come from the generators at build time. A cross
# build runs generators built for the build machine: from a folder given in
# TUNDRA_HOST_GENERATORS (a native build's bin folder), or else built here
# as a project of their own. They write the same bytes as the Windows ones,
# and packaging then needs neither Wine nor a Windows machine.
set(TUNDRA_HOST_GENERATORS "" CACHE PATH
  "Cross builds: a folder with make-song and make-pictures built for the build machine")
if(NOT CMAKE_CROSSCOMPILING)
  set(make_pictures $<TARGET_FILE:make-pictures>)
  set(make_song $<TARGET_FILE:make-song>)
  set(generators make-pictures make-song)
elseif(TUNDRA_HOST_GENERATORS)
  set(make_pictures ${TUNDRA_HOST_GENERATORS}/make-pictures)
  set(make_song ${TUNDRA_HOST_GENERATORS}/make-song)
  set(generators ${make_pictures} ${make_song})
else()
  include(ExternalProject)
  set(host_dir ${PROJECT_BINARY_DIR}/host-generators)
  set(make_pictures ${host_dir}/bin/make-pictures)
  set(make_song ${host_dir}/bin/make-song)
  ExternalProject_Add(host-generators
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${host_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTUNDRA_BUILD_TESTS=OFF -DTUNDRA_BUILD_SHOW=OFF
               -DTUNDRA_BUILD_BENCH=OFF -DTUNDRA_BUILD_FUZZ=OFF -DTUNDRA_INSTALL=OFF -DTUNDRA_WERROR=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target make-pictures make-song
    BUILD_BYPRODUCTS ${make_pictures} ${make_song}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  set(generators host-generators)
  message(STATUS "tundra: the demo show's files from generators built for this machine in ${host_dir}")
endif()

set(demo ${PROJECT_BINARY_DIR}/demo)
add_custom_command(OUTPUT ${demo}/tundra.dat ${demo}/tundra.xm
  COMMAND ${CMAKE_COMMAND} -E make_directory ${demo}
  COMMAND ${make_pictures} ${demo}/tundra.dat
  COMMAND ${make_song} ${demo}/tundra.xm
  DEPENDS ${generators}
  COMMENT "The demo show's tundra.dat and tundra.xm")
add_custom_target(demo ALL DEPENDS ${demo}/tundra.dat ${demo}/tundra.xm)

# Notepad of older Windows wants CRLF.
configure_file(${PROJECT_SOURCE_DIR}/cmake/windows-readme.txt.in ${PROJECT_BINARY_DIR}/README.txt
  @ONLY NEWLINE_STYLE CRLF)

# The programs with a manual page (cmake/shipped-programs.cmake): others
# join the package as they are documented.
include(${PROJECT_SOURCE_DIR}/cmake/shipped-programs.cmake)
tundra_shipped_programs(shipped)
install(TARGETS ${shipped} RUNTIME DESTINATION . COMPONENT show)
# What the package holds, without the tests the package target also builds:
# `ninja package-files && cpack` (tools/make-packages).
add_custom_target(package-files DEPENDS ${shipped} demo)
install(FILES ${demo}/tundra.dat ${demo}/tundra.xm ${PROJECT_BINARY_DIR}/README.txt
  DESTINATION . COMPONENT show)

# The licence, and the notices of what the linker put into the programs, as
# Notepad reads them.
include(${PROJECT_SOURCE_DIR}/cmake/windows-notices.cmake)
tundra_windows_notices(${PROJECT_BINARY_DIR}/LICENSE.txt ${PROJECT_BINARY_DIR}/THIRD-PARTY.txt "${shipped}")
install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt ${PROJECT_BINARY_DIR}/THIRD-PARTY.txt DESTINATION . COMPONENT show)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(windows_bits win64)
else()
  set(windows_bits win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tundra)
set(CPACK_PACKAGE_VENDOR tundra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tundra-${PROJECT_VERSION}-${windows_bits})
# Only the show: the library's headers and CMake files stay out.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL show)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
