# The Debian package, tundra_VERSION_ARCH.deb, made by `cpack` in a tree
# configured for it (tools/make-packages does this): a library-only tree
# with the shared library and prefix /usr (-DBUILD_SHARED_LIBS=ON
# -DCMAKE_INSTALL_PREFIX=/usr -DTUNDRA_DEBIAN_PACKAGE=ON), which takes the
# programs, their manual pages and the static library from an existing
# build, TUNDRA_PROGRAMS_TREE (./test's Release tree), instead of building
# them again. pkg-config and the CMake package describe the shared library;
# `pkg-config --static` gives what the static one needs.
set(TUNDRA_PROGRAMS_TREE "" CACHE PATH "A built tree of this project with the programs and the static library")
set(TUNDRA_DEBIAN_MAINTAINER "tundra developers <tundra@example.org>" CACHE STRING "The Debian package's maintainer")
if(NOT BUILD_SHARED_LIBS OR NOT IS_DIRECTORY "${TUNDRA_PROGRAMS_TREE}")
  message(FATAL_ERROR "tundra: the Debian package wants BUILD_SHARED_LIBS=ON and TUNDRA_PROGRAMS_TREE, a built tree")
endif()

set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/tundra)
install(FILES ${TUNDRA_PROGRAMS_TREE}/lib/libtundra.a DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT debian)

# /usr/share/doc/tundra/copyright in Debian's machine-readable format: the
# licence's text as its continuation lines, a blank line as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" permission "${licence}")
string(REGEX REPLACE "\n+$" "" permission "${permission}")
string(REPLACE "\n\n" "\n.\n" permission "${permission}")
string(REPLACE "\n" "\n " permission "${permission}")
file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: tundra\n"
  "Comment: make-show links FFmpeg's libraries (libavformat, libavcodec,\n"
  " libswscale), which Debian builds with libx264 under the GNU GPL version 2\n"
  " or later, so the make-show program in this package is handed out on the\n"
  " GPL's terms. Its source, as all of tundra's, is under the Expat licence\n"
  " below, which the GPL allows.\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  " ${permission}\n")
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${doc} COMPONENT debian)

# The changelog in Debian's form, from CHANGELOG.md, for a native package.
set(changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND sh -c "awk -v maintainer=\"$0\" -f \"$1\" \"$2\" | gzip -9n >\"$3\"" ${TUNDRA_DEBIAN_MAINTAINER}
          ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.awk ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.awk
  COMMENT "The Debian changelog from CHANGELOG.md"
  VERBATIM)
add_custom_target(debian-changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${doc} COMPONENT debian)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tundra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TUNDRA_DEBIAN_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library's shlibs line, for packages built against it, and the trigger
# that has ldconfig see it. CPack also calls ldconfig from postinst and
# postrm for a library under /usr/lib, which is no longer needed but harmless.
file(WRITE ${PROJECT_BINARY_DIR}/debian/shlibs "libtundra ${PROJECT_VERSION_MAJOR} tundra (>= ${PROJECT_VERSION})\n")
file(WRITE ${PROJECT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/shlibs ${PROJECT_BINARY_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture show with music and an XM player library")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "tundra shows six palettised pictures full screen, switching between them in\n"
  "time with an XM (Extended Module) song as it is heard.\n"
  ".\n"
  "Also in this package: xmrender, which renders XM songs to WAV or raw files\n"
  "exactly as the player plays them, xmplay, a terminal player, and libtundra,\n"
  "the player as a C library (shared and static, with its header, pkg-config\n"
  "file, CMake package and manual page).")
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};tundra;library;/"
  "${PROJECT_BINARY_DIR};tundra;development;/"
  "${PROJECT_BINARY_DIR};tundra;debian;/"
  "${TUNDRA_PROGRAMS_TREE};tundra;programs;/")
include(CPack)
