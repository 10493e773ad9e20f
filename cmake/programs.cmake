# What `cmake --install` puts beside the library on Linux and other POSIX
# systems: the shipped programs with their manual pages and the demo show
# (component `programs`), the library's manual page, the licence and the
# changelog.
include(${PROJECT_SOURCE_DIR}/cmake/shipped-programs.cmake)
include(${PROJECT_SOURCE_DIR}/cmake/manuals.cmake)
tundra_shipped_programs(TUNDRA_SHIPPED_PROGRAMS)
if(TUNDRA_SHIPPED_PROGRAMS)
  install(TARGETS ${TUNDRA_SHIPPED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endif()
# The demo show beside them, to copy and start: share/tundra/demo.
if(TARGET demo)
  install(FILES ${TUNDRA_DEMO_DIR}/tundra.dat ${TUNDRA_DEMO_DIR}/tundra.xm
    DESTINATION ${CMAKE_INSTALL_DATADIR}/tundra/demo COMPONENT programs)
endif()
# `ninja shipped-programs`: what the component needs, and no more.
add_custom_target(shipped-programs DEPENDS ${TUNDRA_SHIPPED_PROGRAMS})
if(TARGET demo)
  add_dependencies(shipped-programs demo)
endif()
if(TUNDRA_SCDOC)
  foreach(program ${TUNDRA_SHIPPED_PROGRAMS})
    tundra_manual(1 ${program} programs)
    add_dependencies(shipped-programs man-${program}-1)
  endforeach()
endif()
