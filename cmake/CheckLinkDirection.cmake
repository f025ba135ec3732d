# Checked when the project is configured: every link between the project's
# own targets points down, and every program links at most one platform
# library. Included at the end of the top-level CMakeLists.txt, once every
# target exists.

# The project's libraries and which of the project's targets each may reach
# through its links, directly or not. A library that is not listed here
# fails the check until it is. velmora_plot (the plot model, if it is a
# library of its own rather than part of the core) sits below the views;
# velmora_cli, the command line's face, sits beside them. Programs need no
# row: each is checked for linking at most one platform library (the
# command line's program velmora-cli among them), and so is each Python
# module, which has its row too.
set(velmora_link_layers
    "velmora_warnings|"
    "velmora_platform_api|"
    "velmora_virtualboard|"
    "velmora_replay|"
    "velmora_usb_gadget|"
    "velmora_core|velmora_platform_api"
    "velmora_platform_linux|velmora_platform_api"
    "velmora_platform_null|velmora_platform_api"
    "velmora_platform_windows|velmora_platform_api"
    "velmora_platform_sim|velmora_platform_api velmora_virtualboard"
    "velmora_plot|velmora_core velmora_platform_api"
    "velmora_view_qt|velmora_plot velmora_core velmora_platform_api"
    "velmora_view_win32|velmora_plot velmora_core velmora_platform_api"
    "velmora_cli|velmora_plot velmora_core velmora_platform_api"
    "velmora_board_panel|velmora_platform_sim velmora_virtualboard velmora_platform_api"
    "velmora_simulator|velmora_view_qt velmora_plot velmora_core velmora_board_panel velmora_platform_sim
                       velmora_virtualboard velmora_replay velmora_platform_api"
    "velmora_sim_cli|velmora_cli velmora_plot velmora_core velmora_platform_sim velmora_virtualboard
                     velmora_replay velmora_platform_api"
    "velmora_plug_window|velmora_view_win32 velmora_plot velmora_core velmora_platform_sim velmora_virtualboard
                         velmora_replay velmora_platform_api"
    "velmora_python_face|velmora_cli velmora_plot velmora_core velmora_platform_api"
    "velmora_python_native|velmora_python_face velmora_cli velmora_plot velmora_core velmora_platform_api
                           velmora_platform_linux"
    "velmora_python_sim|velmora_python_face velmora_cli velmora_plot velmora_core velmora_platform_api
                        velmora_platform_sim velmora_virtualboard"
    "velmora_test_support|"
    "velmora_platform_contract|velmora_platform_api")
set(velmora_platforms velmora_platform_linux velmora_platform_windows velmora_platform_null velmora_platform_sim)

# Sets <out> to the project's targets that <target> reaches through its links.
function(velmora_reached target out)
  set(reached "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${current} ${property})
      if(NOT links)
        continue()
      endif()
      foreach(link IN LISTS links)
        if(NOT link MATCHES "^velmora_" OR NOT TARGET ${link})
          continue()
        endif()
        get_target_property(aliased ${link} ALIASED_TARGET)
        if(aliased)
          set(link ${aliased})
        endif()
        if(NOT link IN_LIST reached)
          list(APPEND reached ${link})
          list(APPEND queue ${link})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${reached} PARENT_SCOPE)
endfunction()

# Sets <out> to every target defined in <dir> and below it.
function(velmora_targets_in dir out)
  get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
  get_directory_property(subdirs DIRECTORY ${dir} SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    velmora_targets_in(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(velmora_check_links)
  set(faults "")
  set(listed "")
  foreach(layer IN LISTS velmora_link_layers)
    string(REPLACE "|" ";" fields "${layer}")
    list(GET fields 0 library)
    list(APPEND listed ${library})
    if(NOT TARGET ${library})
      continue()
    endif()
    set(allowed "")
    list(LENGTH fields count)
    if(count GREATER 1)
      list(GET fields 1 allowed)
      string(REGEX REPLACE "[ \t\n]+" ";" allowed "${allowed}")
    endif()
    velmora_reached(${library} reached)
    foreach(target IN LISTS reached)
      if(NOT target STREQUAL "velmora_warnings" AND NOT target IN_LIST allowed)
        list(APPEND faults "${library} links ${target}, which is not below it")
      endif()
    endforeach()
  endforeach()

  velmora_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "_LIBRARY$" AND target MATCHES "^velmora_" AND NOT target IN_LIST listed)
      list(APPEND faults "${target}: a library that cmake/CheckLinkDirection.cmake does not place")
    endif()
    # A program, or a Python module, which is a program's part of its own.
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "MODULE_LIBRARY")
      velmora_reached(${target} reached)
      set(platforms "")
      foreach(platform IN LISTS velmora_platforms)
        if(platform IN_LIST reached)
          list(APPEND platforms ${platform})
        endif()
      endforeach()
      list(LENGTH platforms count)
      if(count GREATER 1)
        list(JOIN platforms ", " names)
        list(APPEND faults "${target} links more than one platform: ${names}")
      endif()
    endif()
  endforeach()

  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Links that do not point down:\n  ${text}")
  endif()
endfunction()

velmora_check_links()
