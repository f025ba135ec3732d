# Proves that every include between the project's own folders points down the
# layers below: a folder includes only its own headers and those of the
# layers it is listed with. The test support may use every library but no
# test; tests, benchmarks and fuzz targets sit on top and may include
# anything.
#   cmake -DSOURCE_DIR=<project root> -P CheckIncludeDirection.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT IS_DIRECTORY "${SOURCE_DIR}/src")
  message(FATAL_ERROR "SOURCE_DIR: not the project's root: '${SOURCE_DIR}'")
endif()

# layer | files (a regex on the path from the root) | the layers it may include.
# The first layer whose regex matches a file is the file's. A layer named
# <name>/* is one layer for each folder its regex's group matches, named
# <name>/<folder>: a backend may include its own folder's headers, but not
# another backend's, and a view its own, but not another view's (each
# console program includes its own view).
#
# src/hid is placed by shape: its own files are the platform seam and the
# transport written against it; every folder below it is a backend (linux,
# null, and any new one), which implements the seam's calls and may include
# nothing of ours but the seam.
set(layers
    "platform-api|^src/hid/ApiDeclarations\\.h$|"
    "transport|^src/hid/[^/]+$|platform-api"
    "backend/*|^src/hid/([^/]+)/|platform-api"
    "conversions|^src/conversions/|"
    "crc|^src/crc/|"
    "model|^src/window/|"
    "plot|^src/plot/|model conversions"
    "view/*|^src/view/([^/]+)/|model plot frmMain"
    "cli|^src/cli/|model plot frmMain transport conversions crc"
    "python|^src/python/|cli model plot frmMain transport conversions crc"
    "frmMain|^src/frmMain/|conversions crc platform-api transport model"
    "console-qt|^src/main\\.cpp$|frmMain view/qt"
    "console-win32|^src/winmain\\.cpp$|frmMain view/win32"
    "board|^standins/board/|"
    "replay|^standins/replay/|"
    "bus|^standins/bus/|platform-api board"
    "panel|^standins/panel/|bus board"
    "uhid-board|^standins/uhid-board/|board replay"
    "usb-gadget|^standins/usb-gadget/|board"
    "python-sim|^standins/python/|python transport bus board"
    "velmora-sim|^standins/velmora-sim/|frmMain cli view/qt view/win32 bus board replay panel"
    "support|^tests/support/|platform-api backend/linux transport conversions crc view/qt view/win32 model plot
             frmMain cli board bus panel velmora-sim")

# Sets <out> to the layer of the file at <path> (from the root), or "".
function(layer_of path out)
  foreach(layer IN LISTS layers)
    string(REPLACE "|" ";" fields "${layer}")
    list(GET fields 0 name)
    list(GET fields 1 regex)
    if(path MATCHES "${regex}")
      if(name MATCHES "/\\*$")
        string(REGEX MATCH "${regex}" matched "${path}")
        string(REPLACE "*" "${CMAKE_MATCH_1}" name "${name}")
      endif()
      set(${out} ${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Sets <out> to the layers the layer <name> may include, itself among them.
function(allowed_for name out)
  string(REGEX REPLACE "/[^/]+$" "/*" row_name "${name}")
  foreach(layer IN LISTS layers)
    string(REPLACE "|" ";" fields "${layer}")
    list(LENGTH fields count)
    list(GET fields 0 layer_name)
    if(layer_name STREQUAL row_name)
      set(allowed ${name})
      if(count GREATER 2)
        list(GET fields 2 below)
        string(REGEX REPLACE "[ \t\n]+" ";" below "${below}")
        list(APPEND allowed ${below})
      endif()
      set(${out} ${allowed} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp"
     "${SOURCE_DIR}/standins/*.h" "${SOURCE_DIR}/standins/*.cpp" "${SOURCE_DIR}/tests/support/*.h")
set(faults "")
set(checked 0)
foreach(file IN LISTS files)
  layer_of("${file}" layer)
  if(layer STREQUAL "")
    list(APPEND faults "${file}: in no layer; add its folder to cmake/CheckIncludeDirection.cmake")
    continue()
  endif()
  allowed_for(${layer} allowed)
  get_filename_component(dir "${file}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    # The header as the compiler finds it: beside the file, then in the
    # include roots src, standins and tests. A header made when configuring
    # is placed by its template, <header>.in.
    set(target "")
    foreach(candidate "${dir}/${header}" "src/${header}" "standins/${header}" "tests/${header}")
      if(EXISTS "${SOURCE_DIR}/${candidate}")
        set(target "${candidate}")
        break()
      elseif(EXISTS "${SOURCE_DIR}/${candidate}.in")
        set(target "${candidate}.in")
        break()
      endif()
    endforeach()
    if(target STREQUAL "")
      list(APPEND faults "${file}: includes \"${header}\", which is none of the project's headers")
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    layer_of("${target}" target_layer)
    if(target_layer STREQUAL "")
      set(target_layer "tests")
    endif()
    if(NOT target_layer IN_LIST allowed)
      list(APPEND faults "${file} (${layer}) includes ${target} (${target_layer}), which is not below it")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes that do not point down:\n  ${text}")
endif()
message(STATUS "${checked} includes between the project's folders, all pointing down")
