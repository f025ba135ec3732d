# Windows: the zip velmora-<version>-win64.zip, one folder with the console,
# velmora-sim, the DLLs they need that Windows does not have (the C++
# runtime of a program that links it as DLLs), the licence and a short
# README, to unpack and start.
set(programs)
foreach(program velmora velmora-sim velmora-cli)
  if(TARGET ${program})
    list(APPEND programs ${program})
  endif()
endforeach()
if(CMAKE_CROSSCOMPILING AND MINGW)
  # The programs' DLLs, found with the cross toolchain's objdump.
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND ${CMAKE_OBJDUMP})
endif()
install(TARGETS ${programs} RUNTIME_DEPENDENCY_SET velmora_dlls RUNTIME DESTINATION .)
# Of the DLLs they import, those beside the programs in the build (placed
# there when configuring); the rest are the system's own.
file(GLOB builtDlls RELATIVE ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/*.dll)
set(builtDllPatterns)
foreach(dll IN LISTS builtDlls)
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" pattern "${dll}")
  list(APPEND builtDllPatterns "^${pattern}$")
endforeach()
install(RUNTIME_DEPENDENCY_SET velmora_dlls DESTINATION .
        DIRECTORIES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
        PRE_INCLUDE_REGEXES ${builtDllPatterns}
        PRE_EXCLUDE_REGEXES ".*")
# The toolchain's DLLs come with their debugging information: stripped with
# the programs (CPACK_STRIP_FILES), they are a tenth of the size.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB dlls \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
    foreach(dll IN LISTS dlls)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${dll}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
")
configure_file(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt NEWLINE_STYLE WIN32)
configure_file(windows/README.txt.in README.txt @ONLY NEWLINE_STYLE WIN32)
# The session log's format (velmora-cli.exe --log, velmora-sim.exe --replay),
# with Windows' line ends: it holds no @ to replace.
configure_file(${PROJECT_SOURCE_DIR}/docs/session-log.md session-log.md @ONLY NEWLINE_STYLE WIN32)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt
              ${CMAKE_CURRENT_BINARY_DIR}/session-log.md DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME velmora-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
