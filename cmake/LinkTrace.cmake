# Runs a link and keeps what ld says of the symbols it traces (--trace-symbol,
# one line for every input file that defines or references one) in a file,
# where the build's output would otherwise carry it. Everything else the link
# says is passed on; its exit status is the link's. The linker launcher of the
# programs whose import binding is checked (cmake/Windows.cmake):
#   cmake -DTRACE=<file> -P LinkTrace.cmake -- <link command...>
cmake_minimum_required(VERSION 3.25)

set(command "")
set(after_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_separator TRUE)
  endif()
endforeach()
if(NOT command OR NOT TRACE)
  message(FATAL_ERROR "usage: cmake -DTRACE=<file> -P LinkTrace.cmake -- <link command...>")
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(trace_regex "[^\n]*: (definition of|reference to) [^\n]*\n")
string(REGEX MATCHALL "${trace_regex}" traced "${err}")
list(JOIN traced "" traced)
file(WRITE "${TRACE}" "${traced}")
string(REGEX REPLACE "${trace_regex}" "" rest "${out}${err}")
string(STRIP "${rest}" rest)
if(NOT rest STREQUAL "")
  message(NOTICE "${rest}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "link failed (${status})")
endif()
