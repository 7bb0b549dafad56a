# Packages from the build, by CPack: a Debian package of the Linux tool,
# the module, the kernel stand-in, the man page and the thumbnailer, and a
# zip of the Windows tool with its module and kernel. `make package` builds
# both, each from a tree configured for it.
set(CPACK_PACKAGE_NAME xwdflt)
set(CPACK_PACKAGE_VENDOR "xwdflt developers")
set(CPACK_PACKAGE_CONTACT "xwdflt developers <xwdflt-devel@lists.example.net>")
# The i386 package's description (the native tree's packages have one each).
if(NOT XWD_LIBRARY)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "X Window Dump (XWD) image filter and converter")
  set(CPACK_PACKAGE_DESCRIPTION
    "xwdtool converts X Window Dump files (X10 and X11, every layout X servers\n write) to and from PNG, PPM and BMP, crops, scales and describes them,\n through the XWD filter module a host imaging toolkit loads.")
endif()
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY xwdflt)
# Beside the trees: BUILD/packages for the package tree and the Windows one.
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/../packages)

if(XWD_LIBRARY)
  # Debian's split for the native tree: the tool (xwdflt, as the i386
  # package of the host ABI's build is called), the runtime library
  # (libxwdflt1, by its soname) and its development files (libxwdflt-dev:
  # the header, the .so link and the pkg-config file).
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL tool runtime development pixbuf qt5 qt6 python)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE XWD_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${XWD_DEB_ARCH})
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_TOOL_PACKAGE_NAME xwdflt)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libxwdflt1)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libxwdflt-dev)
  # The desktop's readers (desktop/), a package each, as Debian ships
  # gdk-pixbuf loaders and Qt image plug-ins.
  set(CPACK_DEBIAN_PIXBUF_PACKAGE_NAME xwdflt-gdk-pixbuf)
  set(CPACK_DEBIAN_QT5_PACKAGE_NAME xwdflt-qt5-imageformats)
  set(CPACK_DEBIAN_QT6_PACKAGE_NAME xwdflt-qt6-imageformats)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-xwdflt)
  foreach(component PIXBUF QT5 QT6)
    set(CPACK_DEBIAN_${component}_PACKAGE_SECTION graphics)
    set(CPACK_DEBIAN_${component}_PACKAGE_MULTIARCH same)
    set(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS "libxwdflt1 (= ${PROJECT_VERSION})")
    # The MIME type that tells dumps by their first bytes is the tool's package's.
    set(CPACK_DEBIAN_${component}_PACKAGE_RECOMMENDS "xwdflt")
  endforeach()
  set(CPACK_DEBIAN_PIXBUF_PACKAGE_RECOMMENDS "xwdflt, libgdk-pixbuf2.0-bin")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, libxwdflt1 (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-pil")
  set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_MULTIARCH same)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_MULTIARCH same)
  # Depends from the libraries the binaries link (dpkg-shlibdeps); the
  # tool's on the library is the exact version it was built with.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libxwdflt1 (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libxwdflt1 (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # The library cache through dpkg's ldconfig trigger, as Debian's library
  # packages do, in place of CPack's ldconfig calls from postinst and postrm
  # (which repack.cmake takes out).
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/package/libxwdflt1/triggers)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package/libxwdflt1/repack.cmake)
  # The synopsis, then the extended description (CPack indents its lines
  # as Debian's policy formats them).
  set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "X Window Dump (XWD) image converter\nxwdtool converts X Window Dump files (X10 and X11, every layout X servers\nwrite) to and from PNG, PPM and BMP, crops, scales and describes them.\nIt is built over libxwdflt1 and installs a thumbnailer for file managers.")
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "X Window Dump (XWD) image reading and writing library\nlibxwdflt reads X Window Dump files (X10 and X11, every layout X servers\nwrite) into rows of RGB, RGBA, BGRX, grey or palette indices, and writes\nthem at 1, 4, 8, 16, 24 and 32 bits per pixel, from a file name, a file\ndescriptor or memory.")
  set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "X Window Dump (XWD) image library: development files\nThe C header xwdflt.h, the libxwdflt.so link and the pkg-config file\nxwdflt.pc for building programs that read and write X Window Dump files\nwith libxwdflt1.")
  set(CPACK_COMPONENT_PIXBUF_DESCRIPTION
    "X Window Dump (XWD) loader for gdk-pixbuf\nThis gdk-pixbuf loader, over libxwdflt1, lets Eye of GNOME, GTK's file\nchoosers and every program that opens pictures through gdk-pixbuf read X\nWindow Dump files (X10 and X11), and write them; gdk-pixbuf-thumbnailer\nmakes their thumbnails for GNOME's file manager.")
  set(CPACK_COMPONENT_QT5_DESCRIPTION
    "X Window Dump (XWD) image format plug-in for Qt 5\nThis Qt 5 image format plug-in, over libxwdflt1, lets QImage, QImageReader\nand QImageWriter read and write X Window Dump files (X10 and X11): Qt 5\nprograms such as Gwenview open them.")
  set(CPACK_COMPONENT_QT6_DESCRIPTION
    "X Window Dump (XWD) image format plug-in for Qt 6\nThis Qt 6 image format plug-in, over libxwdflt1, lets QImage, QImageReader\nand QImageWriter read and write X Window Dump files (X10 and X11) in Qt 6\nprograms.")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "X Window Dump (XWD) files for Python and Pillow\nThe Python 3 package xwdflt reads and writes X Window Dump files (X10 and\nX11) through libxwdflt1; importing xwdflt.pillow registers the format with\nPillow, for Image.open and Image.save.")
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
elseif(WIN32)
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
  # Depends from the libraries the binaries really link (dpkg-shlibdeps);
  # the module and the kernel stand-in are the package's own.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${XWD_INSTALL_MODULE_DIR})
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
endif()
include(CPack)
