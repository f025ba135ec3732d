# The window's caption follows the project's home page as it is configured:
# for each address, the header is made as the build makes it, and a probe
# that includes the control table must find the caption "Velmora - " and that
# address. Addresses that would not stand as they are in the header, the
# AppStream metadata or the package's control file are refused.
#   cmake -DSOURCE_DIR=<root> -DCXX=<compiler> -DWORK=<scratch folder> -P CaptionFollowsHome.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/ProjectHome.cmake)

if(DEFINED REFUSE)
  # A child run: configuring with this address must fail.
  velmora_check_home("${REFUSE}")
  return()
endif()

file(REMOVE_RECURSE "${WORK}")
set(index 0)
foreach(address "https://caption-probe.example.net" "http://example.com:8080/velmora/?page=1#top")
  math(EXPR index "${index} + 1")
  set(dir "${WORK}/${index}")
  velmora_write_home_header("${address}" "${dir}/window/ProjectHome.h")
  file(WRITE "${dir}/probe.cpp" "#include \"window/ControlTable.h\"
static_assert(window::windowCaption == \"Velmora - ${address}\", \"the caption does not follow the home page\");
")
  execute_process(COMMAND "${CXX}" -std=c++20 -fsyntax-only -I "${dir}" -I "${SOURCE_DIR}/src" "${dir}/probe.cpp"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "with the home page ${address}, the caption is not \"Velmora - ${address}\":\n${output}")
  endif()
endforeach()

foreach(address "" "ftp://velmora.example.org" "https://velmora.example.org/a b" "https://velmora.example.org/\""
        "https://velmora.example.org/\\" "https://velmora.example.org/?a=1&b=2" "https://velmora.example.org/<b>")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${SOURCE_DIR}" "-DREFUSE=${address}" -P "${CMAKE_CURRENT_LIST_FILE}"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    message(FATAL_ERROR "the home page \"${address}\" was taken")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
