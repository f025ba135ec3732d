# Linux: what `cmake --install` puts under the prefix, and the Debian package.
include(GNUInstallDirs)

# Everything installed here is the package velmora's; the Python package's
# files are python3-velmora's (src/python, standins/python).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME console)

# udev reads rules from /usr/lib/udev/rules.d and /etc/udev/rules.d; with a
# prefix other than /usr, point this at /etc/udev/rules.d.
set(VELMORA_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "Where the udev rule is installed")

foreach(program velmora velmora-sim velmora-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(FILES 70-velmora.rules DESTINATION ${VELMORA_UDEV_RULES_DIR})
install(FILES velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES velmora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(org.velmora.Velmora.metainfo.xml.in org.velmora.Velmora.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/org.velmora.Velmora.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The licence as Debian keeps it (machine-readable copyright, the MIT text
# under its Debian name Expat), from LICENSE itself.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licenseLines)
set(copyright "")
set(licenseText "")
foreach(line IN LISTS licenseLines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(copyright "${CMAKE_MATCH_1}")
  elseif(copyright STREQUAL "")
    # The title above the notice.
  elseif(line STREQUAL "")
    if(NOT licenseText STREQUAL "")
      string(APPEND licenseText " .\n")
    endif()
  else()
    string(APPEND licenseText " ${line}\n")
  endif()
endforeach()
if(copyright STREQUAL "" OR licenseText STREQUAL "")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\" followed by the licence's text")
endif()
file(CONFIGURE OUTPUT copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Velmora
Upstream-Contact: @VELMORA_MAINTAINER@

Files: *
Copyright: @copyright@
License: Expat

License: Expat
@licenseText@")

# The changelog's newest entry is this version's.
file(STRINGS debian/changelog changelogTop LIMIT_COUNT 1)
if(NOT changelogTop MATCHES "^velmora \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog begins with \"${changelogTop}\": "
                      "give version ${PROJECT_VERSION} an entry there")
endif()
add_custom_command(OUTPUT changelog.gz
                   COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog > changelog.gz
                   DEPENDS debian/changelog VERBATIM)
# The README, which the programs' messages point to, compressed as Debian
# keeps a document of more than a few kilobytes.
add_custom_command(OUTPUT README.md.gz COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/README.md > README.md.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/README.md VERBATIM)
# The session log's format, which the manual pages name (velmora-cli --log,
# velmora-sim --replay).
add_custom_command(OUTPUT session-log.md.gz
                   COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/docs/session-log.md > session-log.md.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/docs/session-log.md VERBATIM)
set(docDir ${CMAKE_INSTALL_DATADIR}/doc/velmora)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
              ${CMAKE_CURRENT_BINARY_DIR}/README.md.gz ${CMAKE_CURRENT_BINARY_DIR}/session-log.md.gz
        DESTINATION ${docDir})
# velmora-cli's example script, which its manual page names.
if(TARGET velmora-cli)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/production-test.txt DESTINATION ${docDir}/examples)
endif()

# A manual page for each program, compressed as Debian keeps them.
set(manPages)
# velmora-cli's lists its board commands as the program runs them: its
# template's line @VELMORA_CLI_BOARD_COMMANDS@ is filled at build time from
# the command table.
set(VELMORA_CLI_BOARD_COMMANDS "@VELMORA_CLI_BOARD_COMMANDS@")
foreach(program velmora velmora-sim velmora-cli)
  if(program STREQUAL "velmora-cli")
    configure_file(man/${program}.1.in ${program}.1.in @ONLY)
    if(TARGET velmora-cli-manual)
      add_custom_command(OUTPUT ${program}.1
                         COMMAND velmora-cli-manual ${program}.1.in ${program}.1
                         DEPENDS velmora-cli-manual ${CMAKE_CURRENT_BINARY_DIR}/${program}.1.in VERBATIM)
    else()
      continue()  # no velmora-cli to describe
    endif()
  else()
    configure_file(man/${program}.1.in ${program}.1 @ONLY)
  endif()
  add_custom_command(OUTPUT ${program}.1.gz COMMAND gzip -9 -n -c ${program}.1 > ${program}.1.gz
                     DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${program}.1 VERBATIM)
  list(APPEND manPages ${CMAKE_CURRENT_BINARY_DIR}/${program}.1.gz)
  if(TARGET ${program})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
add_custom_target(velmora_compressed_docs ALL DEPENDS changelog.gz README.md.gz session-log.md.gz ${manPages})

install(CODE "
  set(rules \"${VELMORA_UDEV_RULES_DIR}\")
  if(NOT IS_ABSOLUTE \"\${rules}\")
    set(rules \"\${CMAKE_INSTALL_PREFIX}/\${rules}\")
  endif()
  if(NOT rules MATCHES \"^(/usr)?/lib/udev/rules.d$|^/etc/udev/rules.d$\")
    message(STATUS \"Note: udev does not read rules from \${rules}; copy 70-velmora.rules to /etc/udev/rules.d \"
                   \"or install with -DVELMORA_UDEV_RULES_DIR=/etc/udev/rules.d\")
  endif()
  message(STATUS \"To apply the udev rule now: udevadm control --reload-rules && udevadm trigger\")
")

if(VELMORA_TESTS)
  add_test(NAME InstallPutsTheConsoleTheRuleAndTheDesktopEntryInPlace
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                   -DHOMEPAGE=${VELMORA_HOMEPAGE}
                   -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-check
                   -DWITH_PROGRAMS=$<AND:$<TARGET_EXISTS:velmora>,$<TARGET_EXISTS:velmora-sim>,$<TARGET_EXISTS:velmora-cli>>
                   -DPYTHON_DIR=$<$<BOOL:${VELMORA_PYTHON}>:${VELMORA_PYTHON_INSTALL_DIR}>
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/check-install.cmake)
endif()

# The Debian package velmora_<version>_<arch>.deb, everything under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMORA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELMORA_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Below the summary, which is the synopsis.
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora is a one-window test console for a USB HID I/O board (0461:0020).
It finds the board, sends eight typed bytes or one command per button and
shows the eight bytes of the answer with their CRC-8 verdict. It reads and
writes the board's RAM, its analogue inputs, port B and its pins.

The package holds the console, velmora; velmora-sim, the same console
on a virtual board, to try every button without hardware; and velmora-cli,
every command of the console from a shell, for scripts and test rigs. Its
udev rule gives the user logged in at the machine access to the board.")
# Dependencies from the libraries the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_CONSOLE_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst
                                               ${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# One package a component, from the one CPack run: velmora, and with the
# Python module python3-velmora beside it.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL console)
set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME velmora)
set(CPACK_DEBIAN_PACKAGE_SOURCE velmora)
set(CPACK_DEBIAN_CONSOLE_FILE_NAME DEB-DEFAULT)
# Each package's description begins with its own synopsis; CPack would put
# the one summary in front of both, unless it is left to CPack's default.
set(CPACK_DEBIAN_CONSOLE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
if(VELMORA_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-velmora)
  set(CPACK_DEBIAN_PYTHON_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The Python the module was built for, and none after it: its ABI.
  math(EXPR nextMinor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${nextMinor})")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/python3-velmora/postinst
                                                ${CMAKE_CURRENT_SOURCE_DIR}/debian/python3-velmora/prerm)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
      "Python module for the Velmora USB I/O board
The module velmora speaks the commands of the Velmora test console's I/O
board (0461:0020) from Python, for test rigs: one method a command, the
same bytes, refusals and CRC-8 verdicts as velmora-cli, and an exception
for a board not found, an answer that did not come and a wrong CRC.

velmora.simulated() gives the same API on a simulated bus with virtual
boards whose plug, silence and CRC can be switched, so that a rig's own
tests run without hardware.")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-velmora COMPONENT python)
endif()
