# The libraries and programs under src/ compile their sources eight to a
# unit, as the test programs do: the toolkit, Eigen and the engines' own
# headers are read and their templates made once a batch instead of once a
# file, which halves the compile time of a cold build and of the sanitizer
# build. A batch is one translation unit, so the private helpers of files in
# one target must not clash; the files below, whose helpers share names with
# a neighbour's, compile alone. NV_UNITY_LIBS=OFF compiles every file alone,
# which is quicker when editing one.
option(NV_UNITY_LIBS "Compile the libraries and programs under src/ in batches of source files" ON)
set(NV_UNITY_ALONE
    data/contour_crossings.cpp
    data/data_lines_objects.cpp
    data/file_menu.cpp
    data/file_menu_export.cpp
    data/file_menu_settings.cpp
    data/native_frames.cpp
    data/native_header.cpp
    data/ply_writer.cpp
    medical/mhd_reader.cpp
    medical/nifti_reader.cpp
    medical/nrrd_reader.cpp
    medical/object_import.cpp
    models/fit_registration.cpp
    render3d/outline_planes.cpp
    render3d/outline_scene.cpp
    render3d/outline_shadows.cpp
    script/script_parse.cpp
    script/script_run.cpp
    segmentation/grassfire_topology3d.cpp
    segmentation/image_correlation_pressure.cpp
    segmentation/image_correlation_run.cpp
    settings/image_display_dlg.cpp
    settings/location_dlg.cpp
    settings/material_dlg.cpp
    settings/mouse_dlg.cpp
    surfaces/bin_grid_queries.cpp
    surfaces/surface_curves.cpp
    surfaces/surface_cut.cpp
    surfaces/surface_layers.cpp
    surfaces/surface_normals.cpp
    tasks/draw_page_objects.cpp
    tasks/fit_model_page.cpp
    tasks/landmarks_page.cpp
    tasks/object_deletion.cpp
    tasks/object_export.cpp
    tasks/pressure_task_page.cpp
    tasks/spine_page.cpp
    tasks/thickness_page.cpp
    thickness/surface_compare.cpp
    thickness/surface_mapping.cpp
    thickness/thickness.cpp
    thickness/thickness_files.cpp
    thickness/thickness_fit_model.cpp
    thickness/thickness_fit_sequence.cpp
    thickness/thickness_technique.cpp
    thickness/thickness_threshold.cpp
    tools/tool_convert.cpp
    tools/tool_correct.cpp
    tools/tool_segment.cpp
    tools/tool_thickness.cpp
    tools/tool_thickness_map.cpp
    views/plane_view_tools.cpp
    visual/volume_page.cpp
)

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
  if(NV_UNITY_LIBS)
    foreach(f ${NV_UNITY_ALONE})
      get_filename_component(dir ${CMAKE_SOURCE_DIR}/src/${f} DIRECTORY)
      set_source_files_properties(${CMAKE_SOURCE_DIR}/src/${f} DIRECTORY ${dir}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
endfunction()
