# Building for Windows (natively or cross-compiled with MinGW-w64).

# For every file that includes windows.h: no min and max macros (they break
# std::min), and no COM unless a file asks for it (its `interface` macro
# breaks ordinary names).
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN)

# Programs and DLLs in one folder: Windows finds a program's DLLs beside it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# A test program on the simulated bus binds the system functions' import
# slots of its own .exe to the bus (standins/bus/WindowsImports.cpp).
# Everything that is not ours must therefore bring its own import table: the
# C++ runtime and GoogleTest are linked as DLLs, never statically.
if(MINGW)
  # The compiler's runtime DLLs, copied beside the programs so that they run
  # under Wine or on a Windows machine without MinGW on its PATH.
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
      message(FATAL_ERROR "The MinGW runtime ${dll} was not found (${CMAKE_CXX_COMPILER})")
    endif()
    file(COPY ${dll_path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  endforeach()

  # velmora_trace_imports(<program>): the link of a program on the simulated
  # bus traces the functions whose import slots the bus takes (ld
  # --trace-symbol, each with its __imp_ slot) into
  # ${VELMORA_LINK_TRACES}/<program>.trace, where
  # cmake/CheckImportBinding.cmake reads which objects define and call them.
  # Only these symbols: the linker's whole cross-reference table (--cref)
  # cannot name the data that the PE linker imports from the C++ runtime's
  # DLL by auto-import (std::cout, the type-info vtables), and warns of each.
  set(VELMORA_LINK_TRACES ${CMAKE_BINARY_DIR}/linktraces)
  file(MAKE_DIRECTORY ${VELMORA_LINK_TRACES})
  include(${CMAKE_CURRENT_LIST_DIR}/ImportSlots.cmake)
  function(velmora_trace_imports program)
    set(slots ${PROJECT_SOURCE_DIR}/standins/bus/WindowsImports.cpp)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${slots})
    velmora_import_slots(${slots} functions)
    set(options "")
    foreach(function IN LISTS functions)
      list(APPEND options "LINKER:--trace-symbol=${function}" "LINKER:--trace-symbol=__imp_${function}")
    endforeach()
    set_property(TARGET ${program} APPEND PROPERTY LINK_OPTIONS ${options})
    set_property(TARGET ${program} PROPERTY CXX_LINKER_LAUNCHER ${CMAKE_COMMAND}
                 -DTRACE=${VELMORA_LINK_TRACES}/${program}.trace -P ${PROJECT_SOURCE_DIR}/cmake/LinkTrace.cmake --)
  endfunction()
endif()

if(VELMORA_TESTS AND CMAKE_CROSSCOMPILING)
  # GoogleTest from Debian's sources (package googletest), built with the same
  # toolchain; find_package(GTest) then finds these targets.
  set(VELMORA_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
  if(NOT EXISTS ${VELMORA_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${VELMORA_GTEST_SOURCE_DIR} (scripts/install-deps windows)")
  endif()
  include(FetchContent)
  FetchContent_Declare(GTest SOURCE_DIR ${VELMORA_GTEST_SOURCE_DIR} SYSTEM OVERRIDE_FIND_PACKAGE)
  set(BUILD_SHARED_LIBS ON)
  set(INSTALL_GTEST OFF)
  FetchContent_MakeAvailable(GTest)
  unset(BUILD_SHARED_LIBS)
  # Users of the DLLs import their symbols; the DLLs themselves export them.
  target_compile_definitions(
    gtest INTERFACE
    $<$<NOT:$<IN_LIST:$<TARGET_PROPERTY:NAME>,gtest;gtest_main;gmock;gmock_main>>:GTEST_LINKED_AS_SHARED_LIBRARY=1>)
endif()
