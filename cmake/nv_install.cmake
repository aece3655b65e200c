# Installation and the Debian package. `cmake --install build --prefix P`
# lays the programs and their run-time files out in P/lib/norvelith, where
# the program finds them beside itself, with launchers in P/bin, the desktop
# entry, icon and file types in P/share; `cpack` in the build folder makes a
# Debian package of the same (scripts/package.sh).
set(NV_INSTALL_PROGRAM_DIR lib/norvelith)

# A launcher P/bin/NAME that runs P/lib/norvelith/NAME by its full path;
# `environment` is shell text run first (empty for none).
function(nv_install_launcher name environment)
  set(NV_PROGRAM ${name})
  set(NV_ENVIRONMENT "${environment}")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/launcher.in ${CMAKE_BINARY_DIR}/launchers/${name} @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/launchers/${name} DESTINATION bin)
endfunction()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvelith)
set(CPACK_PACKAGE_VENDOR "Norvelith")
set(CPACK_PACKAGE_CONTACT "Norvelith developers <developers@norvelith.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "View, segment and measure freehand 3D ultrasound and CT/MRI volumes")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The libraries the programs link come from dpkg-shlibdeps; libtiff, libjpeg,
# OpenJPEG and MINPACK are opened at run time, the Mesa drivers by libGL,
# so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libtiff6, libjpeg62-turbo, libopenjp2-7, libcminpack1, libgl1-mesa-dri, libglu1-mesa")
include(CPack)
