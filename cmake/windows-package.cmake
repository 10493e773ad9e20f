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
install(FILES ${TUNDRA_DEMO_DIR}/tundra.dat ${TUNDRA_DEMO_DIR}/tundra.xm ${PROJECT_BINARY_DIR}/README.txt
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

# The package as built, with nothing run under Wine, so in the 32-bit tree
# too (which builds no other tests).
enable_testing()
set(other_programs "")
foreach(program make-song make-pictures)
  list(APPEND other_programs $<TARGET_FILE:${program}>)
endforeach()
set(shipped_files "")
foreach(program ${shipped})
  list(APPEND shipped_files $<TARGET_FILE:${program}>)
endforeach()
add_test(NAME windows_package_contents
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packages/windows_contents.sh
          ${PROJECT_BINARY_DIR}/tundra-${PROJECT_VERSION}-${windows_bits}.zip ${CMAKE_OBJDUMP} ${TUNDRA_MAKE_PICTURES} ${TUNDRA_MAKE_SONG}
          ${shipped_files} -- ${other_programs})
set_tests_properties(windows_package_contents PROPERTIES LABELS package TIMEOUT 120)
