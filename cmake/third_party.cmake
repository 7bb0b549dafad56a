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
# tool's (tools/xwdtool/liq_stable_sort.c), as glibc's qsort is stable and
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
  ${CMAKE_SOURCE_DIR}/tools/xwdtool/liq_stable_sort.c)
# Its configure script's flags for an SSE build (-std=c99 -O3 -DNDEBUG
# -DUSE_SSE=1 -msse -mfpmath=sse), with SSE2 for doubles too.
target_compile_options(xwd_imagequant PRIVATE -std=c99 -O3 -msse2 -mfpmath=sse -ffp-contract=off -w)
target_compile_definitions(xwd_imagequant PRIVATE NDEBUG USE_SSE=1 qsort=xwd_liq_stable_sort)
target_include_directories(xwd_imagequant SYSTEM INTERFACE ${XWD_LIQ_DIR})
