# Proves from a program's link map (GNU ld, -Map with --cref) that the system
# functions the simulated bus provides are bound to the bus, and that nothing
# in the .exe but our own objects calls them.
#   cmake -DMAP=<program>.map -DSLOTS=<WindowsImports.cpp> -P CheckImportBinding.cmake
# A caller that is not ours would get the bus instead of the system (see
# standins/bus/WindowsImports.cpp); the fix is to take that code as a DLL.
cmake_minimum_required(VERSION 3.25)

foreach(var MAP SLOTS)
  if(NOT EXISTS "${${var}}")
    message(FATAL_ERROR "${var}: no such file: '${${var}}'")
  endif()
endforeach()

# The functions bound to the bus, as WindowsImports.cpp lists them.
file(STRINGS "${SLOTS}" slot_lines REGEX "^VELMORA_IMPORT_SLOT\\(")
set(functions "")
foreach(line IN LISTS slot_lines)
  string(REGEX REPLACE "^VELMORA_IMPORT_SLOT\\(([A-Za-z_0-9]+)\\).*" "\\1" name "${line}")
  list(APPEND functions ${name})
endforeach()
list(LENGTH functions count)
if(count EQUAL 0)
  message(FATAL_ERROR "no VELMORA_IMPORT_SLOT in ${SLOTS}")
endif()

# Our objects: the project's static libraries and the program's own objects.
set(ours_regex "(^|/)libvelmora_[a-z_]+\\.a\\(|/CMakeFiles/velmora[-_a-z]*\\.dir/")
# Startup code of the MinGW runtime that is linked into every .exe and calls
# Sleep only in a spin-wait while another thread is in the middle of the same
# one-time set-up (the process's start-up lock, the first use of gdtoa's
# locks). Neither happens in a single-threaded test, and a Sleep on the bus
# still returns, so the wait still ends.
set(allowed_Sleep_regex "(^|/)crt2\\.o$|libmingwex\\.a\\(lib64_libmingwex_a-misc\\.o\\)$")

file(STRINGS "${MAP}" map_lines)
set(in_table FALSE)
set(symbol "")
set(first FALSE)
set(problems "")
set(checked 0)
foreach(line IN LISTS map_lines)
  if(NOT in_table)
    if(line MATCHES "^Cross Reference Table")
      set(in_table TRUE)
    endif()
    continue()
  endif()
  if(line MATCHES "^([^ ]+) +(.+)$")
    set(symbol "${CMAKE_MATCH_1}")
    set(file "${CMAKE_MATCH_2}")
    set(first TRUE)
  elseif(line MATCHES "^ +(.+)$")
    set(file "${CMAKE_MATCH_1}")
    set(first FALSE)
  else()
    continue()
  endif()
  string(REGEX REPLACE "^__imp_" "" bound "${symbol}")
  if(NOT bound IN_LIST functions)
    continue()
  endif()
  if(first)
    math(EXPR checked "${checked} + 1")
    if(NOT file MATCHES "libvelmora_platform_sim\\.a\\(")
      list(APPEND problems "${symbol} is defined by ${file}, not by the simulated bus")
    endif()
  elseif(NOT file MATCHES "${ours_regex}")
    if(NOT (symbol STREQUAL "__imp_Sleep" AND file MATCHES "${allowed_Sleep_regex}"))
      list(APPEND problems "${symbol} is called from ${file}, which is not ours")
    endif()
  endif()
endforeach()

if(NOT in_table)
  message(FATAL_ERROR "${MAP} has no cross-reference table (link with --cref)")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "${MAP} mentions none of the ${count} bound functions")
endif()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Import binding of ${MAP}:\n  ${text}")
endif()
message(STATUS "${checked} symbols of ${count} bound functions: defined by the bus, called only by our objects")
