# Proves from the trace of a program's link (GNU ld, --trace-symbol for each
# function the simulated bus binds; cmake/Windows.cmake) that those system
# functions are bound to the bus, and that nothing in the .exe but our own
# objects calls them.
#   cmake -DTRACE=<program>.trace -DSLOTS=<WindowsImports.cpp> -P CheckImportBinding.cmake
# A caller that is not ours would get the bus instead of the system (see
# standins/bus/WindowsImports.cpp); the fix is to take that code as a DLL.
cmake_minimum_required(VERSION 3.25)

foreach(var TRACE SLOTS)
  if(NOT EXISTS "${${var}}")
    message(FATAL_ERROR "${var}: no such file: '${${var}}'")
  endif()
endforeach()

# The functions bound to the bus, as WindowsImports.cpp lists them.
include(${CMAKE_CURRENT_LIST_DIR}/ImportSlots.cmake)
velmora_import_slots("${SLOTS}" functions)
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

# One line for each input file that defines or references a traced symbol:
#   <linker>: <file>: definition of <symbol>
#   <linker>: <file>: reference to <symbol>
file(STRINGS "${TRACE}" trace_lines REGEX ": (definition of|reference to) ")
set(problems "")
set(checked 0)
foreach(line IN LISTS trace_lines)
  if(NOT line MATCHES "^[^ ]+: (.+): (definition of|reference to) ([^ ]+)$")
    continue()
  endif()
  set(file "${CMAKE_MATCH_1}")
  set(kind "${CMAKE_MATCH_2}")
  set(symbol "${CMAKE_MATCH_3}")
  string(REGEX REPLACE "^__imp_" "" bound "${symbol}")
  if(NOT bound IN_LIST functions)
    continue()
  endif()
  if(kind STREQUAL "definition of")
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

if(checked EQUAL 0)
  message(FATAL_ERROR "${TRACE} has no definition of any of the ${count} bound functions (link traced?)")
endif()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Import binding of ${TRACE}:\n  ${text}")
endif()
message(STATUS "${checked} symbols of ${count} bound functions: defined by the bus, called only by our objects")
