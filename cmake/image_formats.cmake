# The libraries of the tool's JPEG, WebP, TIFF and GIF readers and writers
# (tools/xwdtool/formats), from Debian's source packages that the Makefile
# fetches into XWD_THIRD_PARTY_DIR (scripts/install-deps.sh).
#
# libwebp is built from its source for both tools alike, as libimagequant
# is: its lossless encoder chooses by floating-point estimates, so both
# tools write the same bytes only when both compute them the same way
# (SSE2 arithmetic, the same vector code; Debian's i386 library uses x87,
# which rounds otherwise under Windows). The Linux tool links Debian's own
# libjpeg-turbo, libtiff and giflib; the Windows tool builds them from the
# same versions' sources: libjpeg-turbo's C code (no SIMD: no assembler is
# needed; its integer DCT and colour conversion give the same results as
# the SIMD code), libtiff by its own CMake build with its built-in codecs
# and zlib (the tool reads no other compression), giflib's library files.
foreach(pkg libwebp libjpeg-turbo tiff giflib)
  file(GLOB dir LIST_DIRECTORIES true "${XWD_THIRD_PARTY_DIR}/${pkg}-[0-9]*")
  if(NOT dir)
    message(FATAL_ERROR "${pkg}'s source is not in '${XWD_THIRD_PARTY_DIR}': build with `make`, which fetches it")
  endif()
  string(TOUPPER ${pkg} var)
  string(REPLACE "-" "_" var ${var})
  set(XWD_${var}_DIR ${dir})
endforeach()

# libwebp: the encoder, the decoder, the muxer (the XMP chunk) and the
# demuxer (an animation's first frame).
file(GLOB XWD_WEBP_SOURCES ${XWD_LIBWEBP_DIR}/src/dec/*.c ${XWD_LIBWEBP_DIR}/src/enc/*.c
  ${XWD_LIBWEBP_DIR}/src/dsp/*.c ${XWD_LIBWEBP_DIR}/src/utils/*.c ${XWD_LIBWEBP_DIR}/src/mux/*.c
  ${XWD_LIBWEBP_DIR}/src/demux/*.c ${XWD_LIBWEBP_DIR}/sharpyuv/*.c)
add_library(xwd_webp STATIC ${XWD_WEBP_SOURCES})
target_compile_options(xwd_webp PRIVATE -O2 -msse2 -mfpmath=sse -ffp-contract=off -w)
# The SSE4.1 routines are chosen when the processor has them (libwebp asks
# cpuid), as Debian's library does; they are integer code, the same results
# as the SSE2 and C routines they replace.
target_compile_definitions(xwd_webp PRIVATE WEBP_USE_THREAD WEBP_HAVE_SSE41)
file(GLOB XWD_WEBP_SSE41_SOURCES ${XWD_LIBWEBP_DIR}/src/dsp/*_sse41.c)
set_source_files_properties(${XWD_WEBP_SSE41_SOURCES} PROPERTIES COMPILE_OPTIONS -msse4.1)
target_include_directories(xwd_webp PRIVATE ${XWD_LIBWEBP_DIR})
target_include_directories(xwd_webp SYSTEM INTERFACE ${XWD_LIBWEBP_DIR}/src)
if(NOT WIN32)
  target_link_libraries(xwd_webp INTERFACE pthread)
endif()

if(NOT WIN32)
  return()
endif()

# libjpeg-turbo: the library's files with the headers its CMake build
# would make.
set(JPEG_LIB_VERSION 62)
file(STRINGS ${XWD_LIBJPEG_TURBO_DIR}/CMakeLists.txt jpeg_version REGEX "^set\\(VERSION [0-9.]+\\)")
string(REGEX REPLACE ".*VERSION ([0-9.]+).*" "\\1" VERSION "${jpeg_version}")
string(REPLACE "." ";" jpeg_parts ${VERSION})
list(GET jpeg_parts 0 jpeg_major)
list(GET jpeg_parts 1 jpeg_minor)
list(GET jpeg_parts 2 jpeg_revision)
math(EXPR LIBJPEG_TURBO_VERSION_NUMBER "${jpeg_major} * 1000000 + ${jpeg_minor} * 1000 + ${jpeg_revision}")
set(C_ARITH_CODING_SUPPORTED 1)
set(D_ARITH_CODING_SUPPORTED 1)
set(MEM_SRCDST_SUPPORTED 1)
set(BITS_IN_JSAMPLE 8)
set(BUILD "debian")
set(INLINE "__inline__ __attribute__((always_inline))")
set(THREAD_LOCAL "__thread")
set(SIZE_T 4)
set(HAVE_BUILTIN_CTZL 1)
set(COPYRIGHT_YEAR "1991-2023")
set(XWD_JPEG_CONFIG ${CMAKE_BINARY_DIR}/libjpeg-turbo)
set(CMAKE_PROJECT_NAME_SAVED ${CMAKE_PROJECT_NAME})
set(CMAKE_PROJECT_NAME libjpeg-turbo)
configure_file(${XWD_LIBJPEG_TURBO_DIR}/jconfig.h.in ${XWD_JPEG_CONFIG}/jconfig.h)
configure_file(${XWD_LIBJPEG_TURBO_DIR}/jconfigint.h.in ${XWD_JPEG_CONFIG}/jconfigint.h)
configure_file(${XWD_LIBJPEG_TURBO_DIR}/jversion.h.in ${XWD_JPEG_CONFIG}/jversion.h)
set(CMAKE_PROJECT_NAME ${CMAKE_PROJECT_NAME_SAVED})
set(XWD_JPEG_SOURCES jcapimin.c jcapistd.c jccoefct.c jccolor.c jcdctmgr.c jchuff.c
  jcicc.c jcinit.c jcmainct.c jcmarker.c jcmaster.c jcomapi.c jcparam.c
  jcphuff.c jcprepct.c jcsample.c jctrans.c jdapimin.c jdapistd.c jdatadst.c
  jdatasrc.c jdcoefct.c jdcolor.c jddctmgr.c jdhuff.c jdicc.c jdinput.c
  jdmainct.c jdmarker.c jdmaster.c jdmerge.c jdphuff.c jdpostct.c jdsample.c
  jdtrans.c jerror.c jfdctflt.c jfdctfst.c jfdctint.c jidctflt.c jidctfst.c
  jidctint.c jidctred.c jquant1.c jquant2.c jutils.c jmemmgr.c jmemnobs.c
  jaricom.c jcarith.c jdarith.c jsimd_none.c)
list(TRANSFORM XWD_JPEG_SOURCES PREPEND ${XWD_LIBJPEG_TURBO_DIR}/)
add_library(xwd_jpeg STATIC ${XWD_JPEG_SOURCES})
target_compile_options(xwd_jpeg PRIVATE -O2 -w)
target_include_directories(xwd_jpeg PRIVATE ${XWD_JPEG_CONFIG} ${XWD_LIBJPEG_TURBO_DIR})
target_include_directories(xwd_jpeg SYSTEM INTERFACE ${XWD_JPEG_CONFIG} ${XWD_LIBJPEG_TURBO_DIR})

# giflib
add_library(xwd_gif STATIC ${XWD_GIFLIB_DIR}/dgif_lib.c ${XWD_GIFLIB_DIR}/egif_lib.c ${XWD_GIFLIB_DIR}/gifalloc.c
  ${XWD_GIFLIB_DIR}/gif_err.c ${XWD_GIFLIB_DIR}/gif_hash.c ${XWD_GIFLIB_DIR}/openbsd-reallocarray.c)
target_compile_options(xwd_gif PRIVATE -O2 -w)
target_include_directories(xwd_gif SYSTEM INTERFACE ${XWD_GIFLIB_DIR})

# libtiff by its own build, static, zlib its one outside library.
set(BUILD_SHARED_LIBS OFF)
foreach(option tiff-tools tiff-tests tiff-contrib tiff-docs tiff-install cxx jpeg old-jpeg jbig lerc lzma zstd webp
    libdeflate pixarlog sphinx tiff-opengl)
  set(${option} OFF CACHE BOOL "not in the tool's libtiff" FORCE)
endforeach()
set(zlib ON CACHE BOOL "deflate in the tool's libtiff" FORCE)
# libtiff finds zlib itself: the static library, as the tool links zlib
# (its import library would make xwdtool.exe need zlib1.dll).
find_library(XWD_STATIC_ZLIB NAMES libz.a REQUIRED)
set(ZLIB_LIBRARY_RELEASE ${XWD_STATIC_ZLIB} CACHE FILEPATH "zlib for libtiff: the static library" FORCE)
add_subdirectory(${XWD_TIFF_DIR} ${CMAKE_BINARY_DIR}/tiff EXCLUDE_FROM_ALL)
target_compile_options(tiff PRIVATE -w)
set(XWD_TIFF_INCLUDE ${XWD_TIFF_DIR}/libtiff ${CMAKE_BINARY_DIR}/tiff/libtiff)
