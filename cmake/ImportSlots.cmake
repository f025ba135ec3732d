# Sets <out> to the system functions whose import slots the simulated bus
# takes, as the slot list in <file> (standins/bus/WindowsImports.cpp) names
# them.
function(velmora_import_slots file out)
  file(STRINGS "${file}" slot_lines REGEX "^VELMORA_IMPORT_SLOT\\(")
  set(functions "")
  foreach(line IN LISTS slot_lines)
    string(REGEX REPLACE "^VELMORA_IMPORT_SLOT\\(([A-Za-z_0-9]+)\\).*" "\\1" name "${line}")
    list(APPEND functions ${name})
  endforeach()
  set(${out} ${functions} PARENT_SCOPE)
endfunction()
