# nv_soname(<variable> <library file>): the SONAME recorded in a shared
# library, the name a program opening it at run time asks the loader for.
function(nv_soname variable library)
  find_program(NV_READELF NAMES readelf REQUIRED)
  execute_process(COMMAND ${NV_READELF} -d ${library} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed ERROR_QUIET)
  string(REGEX MATCH "\\(SONAME\\)[^[]*\\[([^]]+)\\]" found "${dynamic}")
  if(failed OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "No SONAME found in ${library}")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
