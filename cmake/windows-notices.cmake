# LICENSE.txt and THIRD-PARTY.txt for the Windows package, with Windows line
# ends. The Windows programs are linked statically: the GCC runtime
# (libstdc++, libgcc) and the mingw-w64 runtime (its C start-up code and
# winpthreads) are inside every .exe, so their notices go along. The texts
# are the installed Debian copyright files of the cross compilers, read when
# the tree is configured.

# Each notice: "what it is|its terms, in short|which of our programs hold
# it|its copyright file".
set(TUNDRA_WINDOWS_NOTICES
  "The GCC runtime libraries (libstdc++, libgcc)|the GNU GPL version 3 with the GCC Runtime Library Exception,\n   which lets programs compiled with GCC be handed out on terms of their own|every program|/usr/share/doc/gcc-mingw-w64-base/copyright"
  "The mingw-w64 runtime (the C start-up code, winpthreads)|the ZPL 2.1, MIT-style and public-domain terms listed below|every program|/usr/share/doc/mingw-w64-common/copyright")

function(tundra_windows_write path text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${path} "${text}")
endfunction()

# tundra_windows_notices(LICENSE_TXT THIRD_PARTY_TXT SHIPPED_PROGRAMS)
function(tundra_windows_notices licence_out notices_out shipped)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  tundra_windows_write(${licence_out} "${licence}")

  # make-show reads and writes pictures through Windows' own imaging
  # component, so it holds no library beyond the runtimes either.
  set(notices ${TUNDRA_WINDOWS_NOTICES})
  set(text "Third-party notices\n===================\n\n")
  string(APPEND text
    "tundra itself is under the MIT licence (LICENSE.txt). The programs in this\n"
    "folder are linked statically, so they also hold code of the libraries\n"
    "below, each handed out under its own terms. Their notices follow, as the\n"
    "Debian packages of these libraries carry them.\n\n")
  set(index 0)
  foreach(notice ${notices})
    string(REPLACE "|" ";" fields "${notice}")
    list(GET fields 0 what)
    list(GET fields 1 terms)
    list(GET fields 2 where)
    math(EXPR index "${index} + 1")
    string(APPEND text "${index}. ${what}, in ${where}:\n   ${terms}.\n")
  endforeach()
  set(index 0)
  foreach(notice ${notices})
    string(REPLACE "|" ";" fields "${notice}")
    list(GET fields 0 what)
    list(GET fields 3 file)
    math(EXPR index "${index} + 1")
    string(APPEND text "\n\n${index}. ${what}\n----------------------------------------------------------------------\n\n")
    if(EXISTS ${file})
      file(READ ${file} body)
      string(APPEND text "${body}")
    else()
      message(WARNING "tundra: no ${file}, so THIRD-PARTY.txt lacks its notice")
      string(APPEND text "(the notice was not found where this package was made)\n")
    endif()
  endforeach()
  tundra_windows_write(${notices_out} "${text}")
endfunction()
