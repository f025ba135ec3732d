# Installs the build into PREFIX and checks that everything arrived.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE status
                OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(expected lib/udev/rules.d/70-velmora.rules share/applications/velmora.desktop
             share/icons/hicolor/scalable/apps/velmora.svg share/metainfo/org.velmora.Velmora.metainfo.xml
             share/doc/velmora/copyright share/doc/velmora/changelog.gz share/doc/velmora/README.md.gz
             share/doc/velmora/session-log.md.gz)
set(programs)
if(WITH_PROGRAMS)
  set(programs bin/velmora bin/velmora-sim bin/velmora-cli)
  list(APPEND expected share/man/man1/velmora.1.gz share/man/man1/velmora-sim.1.gz share/man/man1/velmora-cli.1.gz
       share/doc/velmora/examples/production-test.txt)
endif()
# The Python package, with both its modules.
if(PYTHON_DIR)
  list(APPEND expected ${PYTHON_DIR}/velmora/__init__.py ${PYTHON_DIR}/velmora/__init__.pyi
       ${PYTHON_DIR}/velmora/_errors.py share/doc/python3-velmora/copyright)
  foreach(module _velmora _velmora_sim)
    file(GLOB found "${PREFIX}/${PYTHON_DIR}/velmora/${module}.*.so")
    if(NOT found)
      message(FATAL_ERROR "not installed: ${PYTHON_DIR}/velmora/${module}")
    endif()
  endforeach()
endif()
foreach(path IN LISTS expected programs)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
# The README and the session log's format as they are in the sources, the
# metadata naming the home page.
foreach(doc README.md docs/session-log.md)
  get_filename_component(name "${doc}" NAME)
  execute_process(COMMAND gzip -d -c "${PREFIX}/share/doc/velmora/${name}.gz" OUTPUT_VARIABLE installed
                  RESULT_VARIABLE status)
  file(READ "${SOURCE_DIR}/${doc}" source)
  if(NOT status EQUAL 0 OR NOT installed STREQUAL source)
    message(FATAL_ERROR "share/doc/velmora/${name}.gz is not the project's ${doc}")
  endif()
endforeach()
file(READ "${PREFIX}/share/metainfo/org.velmora.Velmora.metainfo.xml" metainfo)
string(FIND "${metainfo}" "<url type=\"homepage\">${HOMEPAGE}</url>" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the AppStream metadata does not name the home page ${HOMEPAGE}")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND test -x "${PREFIX}/${program}" RESULT_VARIABLE notExecutable)
  if(notExecutable)
    message(FATAL_ERROR "${program} is not executable")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
