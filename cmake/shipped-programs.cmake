# The programs handed out in the packages: each program built here that has
# a manual page, docs/man/NAME.1.scd. A new program joins the packages (and
# `cmake --install`) when its manual page is written, so none is shipped
# undocumented. The generators of the demo show and the test helpers have
# none and stay in the build.
function(tundra_shipped_programs out)
  file(GLOB pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1.scd)
  set(programs "")
  foreach(page ${pages})
    get_filename_component(name ${page} NAME)
    string(REGEX REPLACE "\\.1\\.scd$" "" name ${name})
    if(TARGET ${name})
      list(APPEND programs ${name})
    endif()
  endforeach()
  set(${out} ${programs} PARENT_SCOPE)
endfunction()
