# The demo show's two files, made by the generators at build time into
# TUNDRA_DEMO_DIR (the tree's demo/): `ninja demo`. ./run starts the show
# there, and the packages carry them. A cross build runs generators built
# for the build machine: from TUNDRA_HOST_GENERATORS (a native build's bin
# folder) when it holds them, or else built here as a project of their own.
# They write the same bytes as the cross-built ones, and packaging then
# needs neither Wine nor a Windows machine.
set(TUNDRA_HOST_GENERATORS "" CACHE PATH
  "Cross builds: a folder with make-song and make-pictures built for the build machine")
if(NOT CMAKE_CROSSCOMPILING)
  set(TUNDRA_MAKE_PICTURES $<TARGET_FILE:make-pictures>)
  set(TUNDRA_MAKE_SONG $<TARGET_FILE:make-song>)
  set(generators make-pictures make-song)
elseif(EXISTS ${TUNDRA_HOST_GENERATORS}/make-pictures AND EXISTS ${TUNDRA_HOST_GENERATORS}/make-song)
  set(TUNDRA_MAKE_PICTURES ${TUNDRA_HOST_GENERATORS}/make-pictures)
  set(TUNDRA_MAKE_SONG ${TUNDRA_HOST_GENERATORS}/make-song)
  set(generators ${TUNDRA_MAKE_PICTURES} ${TUNDRA_MAKE_SONG})
else()
  include(ExternalProject)
  set(host_dir ${PROJECT_BINARY_DIR}/host-generators)
  set(TUNDRA_MAKE_PICTURES ${host_dir}/bin/make-pictures)
  set(TUNDRA_MAKE_SONG ${host_dir}/bin/make-song)
  ExternalProject_Add(host-generators
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${host_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTUNDRA_BUILD_TESTS=OFF -DTUNDRA_BUILD_SHOW=OFF
               -DTUNDRA_BUILD_BENCH=OFF -DTUNDRA_BUILD_FUZZ=OFF -DTUNDRA_INSTALL=OFF -DTUNDRA_WERROR=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target make-pictures make-song
    BUILD_BYPRODUCTS ${TUNDRA_MAKE_PICTURES} ${TUNDRA_MAKE_SONG}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  set(generators host-generators)
  message(STATUS "tundra: the demo show's files from generators built for this machine in ${host_dir}")
endif()

set(TUNDRA_DEMO_DIR ${PROJECT_BINARY_DIR}/demo)
add_custom_command(OUTPUT ${TUNDRA_DEMO_DIR}/tundra.dat ${TUNDRA_DEMO_DIR}/tundra.xm
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TUNDRA_DEMO_DIR}
  COMMAND ${TUNDRA_MAKE_PICTURES} ${TUNDRA_DEMO_DIR}/tundra.dat
  COMMAND ${TUNDRA_MAKE_SONG} ${TUNDRA_DEMO_DIR}/tundra.xm
  DEPENDS ${generators}
  COMMENT "The demo show's tundra.dat and tundra.xm")
add_custom_target(demo ALL DEPENDS ${TUNDRA_DEMO_DIR}/tundra.dat ${TUNDRA_DEMO_DIR}/tundra.xm)
