# Manual pages from their scdoc sources in docs/man: tundra(3) with the
# library, and section 1 for each shipped program, gzipped as Debian keeps
# them and installed under share/man.
find_program(TUNDRA_SCDOC scdoc)
if(NOT TUNDRA_SCDOC)
  message(STATUS "tundra: no scdoc, so no manual pages")
  return()
endif()

# tundra_manual(SECTION NAME COMPONENT): builds and installs NAME(SECTION).
function(tundra_manual section name component)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${name}.${section}.scd)
  set(page ${PROJECT_BINARY_DIR}/man/man${section}/${name}.${section}.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man/man${section}
    COMMAND sh -c "\"$0\" <\"$1\" | gzip -9n >\"$2\"" ${TUNDRA_SCDOC} ${source} ${page}
    DEPENDS ${source}
    COMMENT "Manual page ${name}(${section})"
    VERBATIM)
  add_custom_target(man-${name}-${section} ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
