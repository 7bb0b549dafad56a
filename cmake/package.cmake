# Packages from the build, by CPack: a Debian package of the Linux tool,
# the module, the kernel stand-in, the man page and the thumbnailer, and a
# zip of the Windows tool with its module and kernel. `make package` builds
# both, each from a tree configured for it.
set(CPACK_PACKAGE_NAME xwdflt)
set(CPACK_PACKAGE_VENDOR "xwdflt developers")
set(CPACK_PACKAGE_CONTACT "xwdflt developers <xwdflt-devel@lists.example.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "X Window Dump (XWD) image filter and converter")
set(CPACK_PACKAGE_DESCRIPTION
  "xwdtool converts X Window Dump files (X10 and X11, every layout X servers\n write) to and from PNG, PPM and BMP, crops, scales and describes them,\n through the XWD filter module a host imaging toolkit loads.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY xwdflt)
# Beside the trees: BUILD/packages for the package tree and the Windows one.
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/../packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME xwdflt-${PROJECT_VERSION}-win32)
  # Everything in one folder that runs from anywhere: the tool finds its
  # module and kernel beside itself.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # xwdflt_VERSION_i386.deb
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/xwdflt")
  # Depends from the libraries the binaries really link (dpkg-shlibdeps);
  # the module and the kernel stand-in are the package's own.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${XWD_INSTALL_MODULE_DIR})
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
endif()
include(CPack)
