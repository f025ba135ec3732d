# The project's home page (VELMORA_HOMEPAGE) as the console's sources see it:
# src/window/ProjectHome.h, made from ProjectHome.h.in when the project is
# configured. Also read by the caption's check in script mode.

# Fails unless <address> is an http or https address that can stand in a C++
# string literal, an XML text, a control file's field and a CMake list as it
# is.
function(velmora_check_home address)
  if(NOT address MATCHES "^https?://[A-Za-z0-9][A-Za-z0-9._~:/?#@!$()*+,=%-]*$")
    message(FATAL_ERROR "VELMORA_HOMEPAGE is \"${address}\": give an http or https address, "
                        "with no spaces, quotes, backslashes, < > & ; or '")
  endif()
endfunction()

# Writes <output> (a header included as "window/ProjectHome.h") for the
# home page <address>.
function(velmora_write_home_header address output)
  velmora_check_home("${address}")
  set(VELMORA_HOMEPAGE "${address}")
  set(templateFile "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/window/ProjectHome.h.in")
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${templateFile}")
  endif()
  file(READ "${templateFile}" template)
  file(CONFIGURE OUTPUT "${output}" CONTENT "${template}" @ONLY)
endfunction()
