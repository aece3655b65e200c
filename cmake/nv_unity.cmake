# The libraries and programs under src/ compile their sources eight to a
# unit, as the test programs do: the toolkit, Eigen and the engines' own
# headers are read and their templates made once a batch instead of once a
# file, which halves the compile time of a cold build and of the sanitizer
# build. A batch is one translation unit, so the private helpers of files in
# one target must not share names, and a macro a file defines must not
# outlive the file. NV_UNITY_LIBS=OFF compiles every file alone, which is
# quicker when editing one.
option(NV_UNITY_LIBS "Compile the libraries and programs under src/ in batches of source files" ON)

function(nv_apply_unity_builds)
  nv_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(dir ${t} SOURCE_DIR)
    if(NV_UNITY_LIBS AND dir MATCHES "^${CMAKE_SOURCE_DIR}/src/" AND type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
    # GLEW must come before any OpenGL header, which a file earlier in a
    # batch may have included; test batches have no precompiled header to
    # put it first, whether or not the libraries are batched.
    get_target_property(unity ${t} UNITY_BUILD)
    if(unity)
      nv_link_closure(${t} closure)
      if("GLEW::GLEW" IN_LIST closure)
        set_target_properties(${t} PROPERTIES UNITY_BUILD_CODE_BEFORE_INCLUDE "#include <GL/glew.h>")
      endif()
    endif()
  endforeach()
endfunction()
