# Read by cpack (CPACK_PROJECT_CONFIG_FILE, through the tree's
# debian/depends.cmake, which names TUNDRA_LIBRARY and TUNDRA_SCRATCH): the
# dependencies of libtundra1, from its shared library, as dpkg-shlibdeps
# finds them. dpkg-shlibdeps wants a debian/control beside it, even an empty
# one.
file(MAKE_DIRECTORY ${TUNDRA_SCRATCH}/debian)
file(WRITE ${TUNDRA_SCRATCH}/debian/control "")
execute_process(COMMAND dpkg-shlibdeps -O ${TUNDRA_LIBRARY} WORKING_DIRECTORY ${TUNDRA_SCRATCH}
  OUTPUT_VARIABLE found ERROR_VARIABLE why RESULT_VARIABLE failed)
if(failed OR NOT found MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "tundra: dpkg-shlibdeps cannot find what ${TUNDRA_LIBRARY} needs: ${why}")
endif()
string(REGEX REPLACE "^shlibs:Depends=([^\n]*).*" "\\1" CPACK_DEBIAN_LIBTUNDRA1_PACKAGE_DEPENDS "${found}")
