# Third-party libraries built from Debian's source packages, which the
# Makefile fetches into the build tree before it configures a tree
# (scripts/install-deps.sh sources=DIR; BUILD/third-party): Debian ships no
# mingw build of them. Nothing of them is checked in.
#
# libimagequant (2.x, C), the colour quantiser, as a static library for
# both tools, so that both choose the same colours: built the same way for
# each, with SSE2 arithmetic (x87 rounds differently under Windows, whose C
# runtime sets it to double precision) and without OpenMP (its runtime
# would be one more DLL to ship, and its per-thread sums depend on the
# number of threads). Its palette is sorted by a stable sort of the
# tool's (tools/xwdtool/formats/liq_stable_sort.c), as glibc's qsort is stable and
# msvcrt's is not.
set(XWD_THIRD_PARTY_DIR "${CMAKE_BINARY_DIR}/../third-party" CACHE PATH
  "where the third-party source packages are unpacked")
file(GLOB XWD_LIQ_DIR LIST_DIRECTORIES true "${XWD_THIRD_PARTY_DIR}/libimagequant-[0-9]*")
if(NOT XWD_LIQ_DIR OR NOT EXISTS "${XWD_LIQ_DIR}/libimagequant.c")
  message(FATAL_ERROR "libimagequant's source is not in '${XWD_THIRD_PARTY_DIR}': build with `make`, which "
    "fetches it (apt-get source libimagequant), or give -DXWD_THIRD_PARTY_DIR=")
endif()
add_library(xwd_imagequant STATIC
  ${XWD_LIQ_DIR}/libimagequant.c ${XWD_LIQ_DIR}/blur.c ${XWD_LIQ_DIR}/mediancut.c ${XWD_LIQ_DIR}/mempool.c
  ${XWD_LIQ_DIR}/nearest.c ${XWD_LIQ_DIR}/pam.c ${XWD_LIQ_DIR}/kmeans.c
  ${CMAKE_SOURCE_DIR}/tools/xwdtool/formats/liq_stable_sort.c)
# Its configure script's flags for an SSE build (-std=c99 -O3 -DNDEBUG
# -DUSE_SSE=1 -msse -mfpmath=sse), with SSE2 for doubles too.
target_compile_options(xwd_imagequant PRIVATE -std=c99 -O3 -msse2 -mfpmath=sse -ffp-contract=off -w)
target_compile_definitions(xwd_imagequant PRIVATE NDEBUG USE_SSE=1 qsort=xwd_liq_stable_sort)
target_include_directories(xwd_imagequant SYSTEM INTERFACE ${XWD_LIQ_DIR})

# libdeflate, the PNG writer's compressor (its strips at every level but
# 0), static in both tools from Debian's source, so that both write the
# same bytes: compression only (zlib sums the strips); its x86 matchfinder
# with SSE2, as the quantiser is built.
file(GLOB XWD_DEFLATE_DIR LIST_DIRECTORIES true "${XWD_THIRD_PARTY_DIR}/libdeflate-[0-9]*")
if(NOT XWD_DEFLATE_DIR OR NOT EXISTS "${XWD_DEFLATE_DIR}/lib/deflate_compress.c")
  message(FATAL_ERROR "libdeflate's source is not in '${XWD_THIRD_PARTY_DIR}': build with `make`, which fetches it")
endif()
add_library(xwd_deflate STATIC ${XWD_DEFLATE_DIR}/lib/deflate_compress.c ${XWD_DEFLATE_DIR}/lib/utils.c
  ${XWD_DEFLATE_DIR}/lib/x86/cpu_features.c)
target_compile_options(xwd_deflate PRIVATE -O2 -msse2 -w)
target_include_directories(xwd_deflate SYSTEM PUBLIC ${XWD_DEFLATE_DIR})

# The Windows tool's decompressors of compressed dumps (the Linux tool links
# Debian's own libbz2, liblzma and libzstd): static libraries from the same
# source packages, decompression only where the library allows it.
if(WIN32)
  file(GLOB XWD_BZ2_DIR LIST_DIRECTORIES true "${XWD_THIRD_PARTY_DIR}/bzip2-[0-9]*")
  file(GLOB XWD_ZSTD_DIR LIST_DIRECTORIES true "${XWD_THIRD_PARTY_DIR}/libzstd-[0-9]*")
  file(GLOB XWD_XZ_DIR LIST_DIRECTORIES true "${XWD_THIRD_PARTY_DIR}/xz-utils-[0-9]*")
  if(NOT XWD_BZ2_DIR OR NOT XWD_ZSTD_DIR OR NOT XWD_XZ_DIR)
    message(FATAL_ERROR "bzip2's, libzstd's or xz-utils's source is not in '${XWD_THIRD_PARTY_DIR}': build with "
      "`make`, which fetches them")
  endif()
  add_library(xwd_bz2 STATIC ${XWD_BZ2_DIR}/blocksort.c ${XWD_BZ2_DIR}/huffman.c ${XWD_BZ2_DIR}/crctable.c
    ${XWD_BZ2_DIR}/randtable.c ${XWD_BZ2_DIR}/compress.c ${XWD_BZ2_DIR}/decompress.c ${XWD_BZ2_DIR}/bzlib.c)
  target_compile_options(xwd_bz2 PRIVATE -O2 -w)
  target_include_directories(xwd_bz2 SYSTEM INTERFACE ${XWD_BZ2_DIR})

  file(GLOB XWD_ZSTD_SOURCES ${XWD_ZSTD_DIR}/lib/common/*.c ${XWD_ZSTD_DIR}/lib/decompress/*.c)
  add_library(xwd_zstd STATIC ${XWD_ZSTD_SOURCES})
  target_compile_options(xwd_zstd PRIVATE -O2 -w)
  target_compile_definitions(xwd_zstd PRIVATE ZSTD_DISABLE_ASM=1)
  target_include_directories(xwd_zstd SYSTEM INTERFACE ${XWD_ZSTD_DIR}/lib)

  # libspng, the PNG reader of both tools (Debian's libspng on Linux): its
  # one file over zlib (libz-mingw-w64-dev), static.
  file(GLOB XWD_SPNG_DIR LIST_DIRECTORIES true "${XWD_THIRD_PARTY_DIR}/libspng-[0-9]*")
  if(NOT XWD_SPNG_DIR OR NOT EXISTS "${XWD_SPNG_DIR}/spng/spng.c")
    message(FATAL_ERROR "libspng's source is not in '${XWD_THIRD_PARTY_DIR}': build with `make`, which fetches it")
  endif()
  add_library(xwd_spng STATIC ${XWD_SPNG_DIR}/spng/spng.c)
  target_compile_options(xwd_spng PRIVATE -O2 -w)
  # (its SIMD filters left out: the i686 mingw compiler cannot build them)
  target_compile_definitions(xwd_spng PRIVATE SPNG_DISABLE_OPT=1)
  target_compile_definitions(xwd_spng PUBLIC SPNG_STATIC)
  target_include_directories(xwd_spng SYSTEM INTERFACE ${XWD_SPNG_DIR}/spng)

  # liblzma by xz's own CMake build, static.
  set(BUILD_SHARED_LIBS OFF)
  add_subdirectory(${XWD_XZ_DIR} ${CMAKE_BINARY_DIR}/xz-utils EXCLUDE_FROM_ALL)
  target_compile_options(liblzma PRIVATE -w)
  set(XWD_LZMA_INCLUDE ${XWD_XZ_DIR}/src/liblzma/api) # for the tool (xz exports liblzma for installing)
endif()

# SDL2's BMP reader (SDL_LoadBMP_RW), in both tools alike: the files of
# Debian's libsdl2 source that it needs and no subsystem, static. A surface
# needs the pixel formats and the blitters' tables; SDL's errors need its
# thread-local storage, its spinlock SDL_Delay; the rest is SDL's own C
# library. Debian's libSDL2.so is not linked: it loads some sixty libraries
# at start-up (sound, X11, Wayland, D-Bus; libpulse searches a run path of
# its own), and its static archive takes them all along through the
# dynamic API. SDL_BUILDING_WINRT is the one switch SDL's dynapi header
# gives to build without that API (a jump table an environment variable
# could point at another library); no other file of these reads it. Linux
# has SDL_config.h of its own (cmake/sdl_bmp_config.h); Windows SDL's.
file(GLOB XWD_SDL_DIR LIST_DIRECTORIES true "${XWD_THIRD_PARTY_DIR}/libsdl2-[0-9]*")
if(NOT XWD_SDL_DIR OR NOT EXISTS "${XWD_SDL_DIR}/src/video/SDL_bmp.c")
  message(FATAL_ERROR "libsdl2's source is not in '${XWD_THIRD_PARTY_DIR}': build with `make`, which fetches it")
endif()
set(XWD_SDL_SRC ${XWD_SDL_DIR}/src)
file(GLOB XWD_SDL_LIBM ${XWD_SDL_SRC}/libm/*.c)
set(XWD_SDL_SOURCES
  ${XWD_SDL_SRC}/video/SDL_bmp.c ${XWD_SDL_SRC}/video/SDL_surface.c ${XWD_SDL_SRC}/video/SDL_pixels.c
  ${XWD_SDL_SRC}/video/SDL_RLEaccel.c ${XWD_SDL_SRC}/video/SDL_blit.c ${XWD_SDL_SRC}/video/SDL_blit_0.c
  ${XWD_SDL_SRC}/video/SDL_blit_1.c ${XWD_SDL_SRC}/video/SDL_blit_A.c ${XWD_SDL_SRC}/video/SDL_blit_N.c
  ${XWD_SDL_SRC}/video/SDL_blit_auto.c ${XWD_SDL_SRC}/video/SDL_blit_copy.c ${XWD_SDL_SRC}/video/SDL_blit_slow.c
  ${XWD_SDL_SRC}/video/SDL_fillrect.c ${XWD_SDL_SRC}/video/SDL_stretch.c ${XWD_SDL_SRC}/video/SDL_yuv.c
  ${XWD_SDL_SRC}/video/SDL_rect.c ${XWD_SDL_SRC}/video/yuv2rgb/yuv_rgb.c ${XWD_SDL_SRC}/file/SDL_rwops.c
  ${XWD_SDL_SRC}/SDL_error.c ${XWD_SDL_SRC}/SDL_hints.c ${XWD_SDL_SRC}/SDL_list.c ${XWD_SDL_SRC}/SDL_log.c
  ${XWD_SDL_SRC}/stdlib/SDL_stdlib.c ${XWD_SDL_SRC}/stdlib/SDL_string.c ${XWD_SDL_SRC}/stdlib/SDL_malloc.c
  ${XWD_SDL_SRC}/stdlib/SDL_getenv.c ${XWD_SDL_SRC}/stdlib/SDL_qsort.c ${XWD_SDL_SRC}/stdlib/SDL_iconv.c
  ${XWD_SDL_SRC}/cpuinfo/SDL_cpuinfo.c ${XWD_SDL_SRC}/thread/SDL_thread.c ${XWD_SDL_SRC}/atomic/SDL_atomic.c
  ${XWD_SDL_SRC}/atomic/SDL_spinlock.c ${XWD_SDL_SRC}/timer/SDL_timer.c ${XWD_SDL_LIBM})
if(WIN32)
  list(APPEND XWD_SDL_SOURCES
    ${XWD_SDL_SRC}/thread/windows/SDL_systls.c ${XWD_SDL_SRC}/thread/windows/SDL_sysmutex.c
    ${XWD_SDL_SRC}/thread/windows/SDL_systhread.c ${XWD_SDL_SRC}/thread/windows/SDL_syssem.c
    ${XWD_SDL_SRC}/thread/windows/SDL_syscond_cv.c ${XWD_SDL_SRC}/thread/generic/SDL_syscond.c
    ${XWD_SDL_SRC}/timer/windows/SDL_systimer.c ${XWD_SDL_SRC}/core/windows/SDL_windows.c)
else()
  list(APPEND XWD_SDL_SOURCES
    ${XWD_SDL_SRC}/thread/pthread/SDL_systls.c ${XWD_SDL_SRC}/thread/pthread/SDL_sysmutex.c
    ${XWD_SDL_SRC}/thread/pthread/SDL_systhread.c ${XWD_SDL_SRC}/thread/pthread/SDL_syssem.c
    ${XWD_SDL_SRC}/thread/pthread/SDL_syscond.c ${XWD_SDL_SRC}/timer/unix/SDL_systimer.c
    ${XWD_SDL_SRC}/core/linux/SDL_threadprio.c)
endif()
add_library(xwd_sdl_bmp STATIC ${XWD_SDL_SOURCES})
target_compile_options(xwd_sdl_bmp PRIVATE -O2 -w)
target_compile_definitions(xwd_sdl_bmp PRIVATE SDL_BUILDING_WINRT=1)
target_include_directories(xwd_sdl_bmp SYSTEM PUBLIC ${XWD_SDL_DIR}/include)
if(WIN32)
  target_link_libraries(xwd_sdl_bmp INTERFACE ole32 winmm)
else()
  # for the tool's file that includes SDL's headers too
  target_compile_options(xwd_sdl_bmp PUBLIC -include ${CMAKE_SOURCE_DIR}/cmake/sdl_bmp_config.h)
  target_link_libraries(xwd_sdl_bmp INTERFACE pthread)
endif()

# JPEG, WebP, TIFF and GIF.
include(${CMAKE_CURRENT_LIST_DIR}/image_formats.cmake)
