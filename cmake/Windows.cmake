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

  # A link map with the linker's cross-reference table for every program:
  # cmake/CheckImportBinding.cmake reads it to prove which objects call which
  # system function.
  set(VELMORA_LINK_MAPS ${CMAKE_BINARY_DIR}/linkmaps)
  file(MAKE_DIRECTORY ${VELMORA_LINK_MAPS})
  add_link_options(LINKER:-Map=${VELMORA_LINK_MAPS}/$<TARGET_PROPERTY:NAME>.map LINKER:--cref)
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
