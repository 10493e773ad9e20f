# The show on Windows: a GUI program, so a double-click opens no console
# window behind it; main() stays its entry point.
set_target_properties(tundra PROPERTIES WIN32_EXECUTABLE ON)
if(MSVC)
  target_link_options(tundra PRIVATE /ENTRY:mainCRTStartup)
  # Microsoft's <GL/gl.h> needs the calling conventions from <windows.h>.
  target_compile_options(show PUBLIC /FIwindows.h)
endif()
