# Installs the build into PREFIX and checks that everything arrived.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE status
                OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(expected lib/udev/rules.d/70-velmora.rules share/applications/velmora.desktop
             share/icons/hicolor/scalable/apps/velmora.svg share/metainfo/org.velmora.Velmora.metainfo.xml
             share/doc/velmora/copyright share/doc/velmora/changelog.gz)
set(programs)
if(WITH_PROGRAMS)
  set(programs bin/velmora bin/velmora-sim bin/velmora-cli)
  list(APPEND expected share/man/man1/velmora.1.gz share/man/man1/velmora-sim.1.gz share/man/man1/velmora-cli.1.gz
       share/doc/velmora/examples/production-test.txt)
endif()
foreach(path IN LISTS expected programs)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
foreach(program IN LISTS programs)
  execute_process(COMMAND test -x "${PREFIX}/${program}" RESULT_VARIABLE notExecutable)
  if(notExecutable)
    message(FATAL_ERROR "${program} is not executable")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
