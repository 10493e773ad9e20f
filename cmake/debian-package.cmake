# The Debian packages, made by `cpack` in a tree configured for them
# (tools/make-packages does this), split as Debian splits a library:
#   libtundra1     the shared library, libtundra.so.1
#   libtundra-dev  what a host builds with: the header, the static library,
#                  the libtundra.so link, tundra.pc, the CMake package, tundra(3)
#   tundra         the programs with their manual pages, and the demo show
#                  in /usr/share/tundra/demo/
# The tree is a library-only one with the shared library and prefix /usr
# (-DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX=/usr
# -DTUNDRA_DEBIAN_PACKAGE=ON), which takes the programs, their manual pages,
# the demo show and the static library from an existing build,
# TUNDRA_PROGRAMS_TREE (./test's Release tree), instead of building them
# again. pkg-config and the CMake package describe the shared library;
# `pkg-config --static` gives what the static one needs.
set(TUNDRA_PROGRAMS_TREE "" CACHE PATH "A built tree of this project with the programs and the static library")
set(TUNDRA_DEBIAN_MAINTAINER "tundra developers <tundra@example.org>" CACHE STRING "The Debian package's maintainer")
if(NOT BUILD_SHARED_LIBS OR NOT IS_DIRECTORY "${TUNDRA_PROGRAMS_TREE}")
  message(FATAL_ERROR "tundra: the Debian package wants BUILD_SHARED_LIBS=ON and TUNDRA_PROGRAMS_TREE, a built tree")
endif()

install(FILES ${TUNDRA_PROGRAMS_TREE}/lib/libtundra.a DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT static)

# /usr/share/doc/PACKAGE/copyright in Debian's machine-readable format: the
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
  " or later, so the make-show program in the tundra package is handed out on the\n"
  " GPL's terms. Its source, as all of tundra's, is under the Expat licence\n"
  " below, which the GPL allows.\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  " ${permission}\n")

# The changelog in Debian's form, from CHANGELOG.md, for a native package.
set(changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND sh -c "awk -v maintainer=\"$0\" -f \"$1\" \"$2\" | gzip -9n >\"$3\"" ${TUNDRA_DEBIAN_MAINTAINER}
          ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.awk ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.awk
  COMMENT "The Debian changelog from CHANGELOG.md"
  VERBATIM)
add_custom_target(debian-changelog ALL DEPENDS ${changelog})

# Each package carries the copyright file and the changelog in its own
# folder of /usr/share/doc, as Debian wants.
set(TUNDRA_DEBIAN_PACKAGES libtundra1 libtundra-dev tundra)
foreach(package ${TUNDRA_DEBIAN_PACKAGES})
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT doc-${package})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tundra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TUNDRA_DEBIAN_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture show with music and an XM player library")

# Which components make which package: one group each.
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(components_libtundra1 library doc-libtundra1)
set(components_libtundra-dev development static doc-libtundra-dev)
set(components_tundra programs doc-tundra)
set(CPACK_COMPONENTS_ALL "")
foreach(package ${TUNDRA_DEBIAN_PACKAGES})
  foreach(component ${components_${package}})
    string(TOUPPER ${component} COMPONENT)
    set(CPACK_COMPONENT_${COMPONENT}_GROUP ${package})
    list(APPEND CPACK_COMPONENTS_ALL ${component})
  endforeach()
  string(TOUPPER ${package} PACKAGE)
  set(CPACK_DEBIAN_${PACKAGE}_PACKAGE_NAME ${package})
endforeach()

# libtundra1: the library's shlibs line, for packages built against it, and
# the trigger that has ldconfig see it. Its dependencies are dpkg-shlibdeps'
# (cmake/debian-depends.cmake, when cpack runs), not CPack's own search,
# which would add maintainer scripts calling ldconfig as well.
set(CPACK_DEBIAN_LIBTUNDRA1_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBTUNDRA1_PACKAGE_SHLIBDEPS OFF)
file(WRITE ${PROJECT_BINARY_DIR}/debian/shlibs
  "libtundra ${PROJECT_VERSION_MAJOR} libtundra1 (>= ${PROJECT_VERSION})\n")
file(WRITE ${PROJECT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBTUNDRA1_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/shlibs
  ${PROJECT_BINARY_DIR}/debian/triggers)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/debian/depends.cmake CONTENT
  "set(TUNDRA_LIBRARY $<TARGET_FILE:tundra_player>)\nset(TUNDRA_SCRATCH ${PROJECT_BINARY_DIR}/debian/shlibdeps)\n
include(${PROJECT_SOURCE_DIR}/cmake/debian-depends.cmake)\n")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/debian/depends.cmake)
set(CPACK_COMPONENT_LIBTUNDRA1_DESCRIPTION
  "XM (Extended Module) player library\n"
  "libtundra plays XM songs exactly to the bit: a file reader over replaceable\n"
  "file hooks, a replayer, a 64-voice floating-point mixer and a streaming\n"
  "thread that feeds the sound card (SDL2) while it reports the position heard.\n"
  ".\n"
  "This package holds the shared library.")

set(CPACK_DEBIAN_LIBTUNDRA-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBTUNDRA-DEV_PACKAGE_DEPENDS "libtundra1 (= ${PROJECT_VERSION}), libsdl2-dev")
set(CPACK_COMPONENT_LIBTUNDRA-DEV_DESCRIPTION
  "XM (Extended Module) player library (development files)\n"
  "libtundra plays XM songs exactly to the bit, into memory or on the sound\n"
  "card, and reports the position heard.\n"
  ".\n"
  "This package holds what a host builds with: the header <tundra/player.h>,\n"
  "the static library, tundra.pc, the CMake package and the manual page\n"
  "tundra(3).")

set(CPACK_DEBIAN_TUNDRA_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_TUNDRA_DESCRIPTION
  "picture show with music, and XM tools\n"
  "tundra shows six palettised pictures full screen, switching between them in\n"
  "time with an XM (Extended Module) song as it is heard; a demo show is in\n"
  "/usr/share/tundra/demo.\n"
  ".\n"
  "Also in this package: make-show, which makes a show of six pictures and a\n"
  "song (and videos of it), xmrender, which renders XM songs to WAV or raw\n"
  "files exactly as the player plays them, and xmplay, a terminal player.")

# The components each tree installs (CPACK_COMPONENTS_<NAME> for the name
# in CPACK_INSTALL_CMAKE_PROJECTS): the programs from the programs tree,
# the rest from this one.
set(CPACK_COMPONENTS_PROGRAMS_TREE programs)
set(CPACK_COMPONENTS_THIS_TREE ${CPACK_COMPONENTS_ALL})
list(REMOVE_ITEM CPACK_COMPONENTS_THIS_TREE programs)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};tundra;this_tree;/"
  "${TUNDRA_PROGRAMS_TREE};tundra;programs_tree;/")
include(CPack)
