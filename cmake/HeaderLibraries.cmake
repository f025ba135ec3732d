# The two header-only libraries of the command line, from Debian's packages:
# CLI11 (libcli11-dev) and nlohmann JSON (nlohmann-json3-dev), as the targets
# CLI11::CLI11 and nlohmann_json::nlohmann_json.
#
# A native build takes the packages' own CMake files. A cross build for
# Windows must not search the build machine's /usr/include (its C library's
# headers would shadow MinGW's): it takes the same packages' header folders,
# found outside the MinGW root, through links in the build tree that show
# those two folders and nothing else.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(CLI11 CONFIG REQUIRED)
  find_package(nlohmann_json CONFIG REQUIRED)
  return()
endif()

set(velmora_header_root ${CMAKE_BINARY_DIR}/header-libraries)
foreach(library IN ITEMS "CLI11|CLI/CLI.hpp|CLI" "nlohmann_json|nlohmann/json.hpp|nlohmann")
  string(REPLACE "|" ";" fields "${library}")
  list(GET fields 0 name)
  list(GET fields 1 header)
  list(GET fields 2 folder)
  find_path(VELMORA_${name}_INCLUDE_DIR ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VELMORA_${name}_INCLUDE_DIR)
    message(FATAL_ERROR "${header} not found (scripts/install-deps cli)")
  endif()
  file(MAKE_DIRECTORY ${velmora_header_root})
  file(CREATE_LINK ${VELMORA_${name}_INCLUDE_DIR}/${folder} ${velmora_header_root}/${folder} SYMBOLIC)
  add_library(${name}::${name} INTERFACE IMPORTED)
  target_include_directories(${name}::${name} SYSTEM INTERFACE ${velmora_header_root})
endforeach()
