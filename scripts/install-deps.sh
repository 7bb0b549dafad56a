#!/bin/sh
# Installs what the build and the suites need on Debian 12, only what is missing.
# Usage: scripts/install-deps.sh [build|test|demo|bench|fuzz|web|sources=DIR]...
# sources=DIR: the Debian source packages both tools are built with
# (Debian has no mingw build of them), fetched into DIR when missing.
set -eu

# libspng-dev:i386: PNG input in the Linux tool (the Windows one builds
# Debian's source of it, below); zlib1g-dev:i386 and
# libz-mingw-w64-dev: zlib for both tools' PNG writer; dpkg-dev unpacks
# source packages.
want="cmake make python3 g++ g++-multilib g++-mingw-w64-i686 googletest"
want="$want libspng-dev:i386 zlib1g-dev:i386 libz-mingw-w64-dev dpkg-dev"
# compressed dumps: bzip2, xz and zstd in the Linux tool (gzip through zlib)
want="$want libbz2-dev:i386 liblzma-dev:i386 libzstd-dev:i386"
# JPEG, WebP, TIFF and GIF in the Linux tool (the Windows tool builds the
# same libraries from Debian's sources)
want="$want libjpeg62-turbo-dev:i386 libwebp-dev:i386 libtiff-dev:i386 libgif-dev:i386"
sources=""
for goal in "$@"; do
  case "$goal" in
    build) ;;
    sources=*) sources=${goal#sources=} ;;
    # python3-pil: Pillow, the independent PNG and BMP reader of the suites
    # and the gallery (Debian's /usr/bin/python3 imports it)
    test)  want="$want wine wine32:i386 xvfb x11-apps x11-xserver-utils xterm netpbm imagemagick clang libclang-rt-14-dev chromium python3-pil libjpeg-turbo-progs webp libtiff-tools giflib-tools ncompress zstd xz-utils bzip2 dpkg-dev lintian unzip chromium-driver python3-selenium nodejs" ;;
    demo)  want="$want netpbm imagemagick python3-pil" ;;
    bench) want="$want libbenchmark-dev:i386 xvfb x11-apps x11-xserver-utils xterm netpbm imagemagick libjpeg-turbo-progs webp time python3-pil strace zopfli" ;;
    fuzz)  want="$want clang libclang-rt-14-dev" ;;
    # the page's decoder: clang's wasm32 target, lld, wasi-libc and libc++
    # for it (the compiler's own wasm32 runtime, libclang-rt-14-dev-wasm32)
    web)   want="$want clang lld wasi-libc libclang-rt-14-dev-wasm32 libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 python3" ;;
    # dpkg-shlibdeps for the package's Depends; lintian and unzip for its tests
    package) want="$want dpkg-dev lintian unzip" ;;
    *) echo "install-deps: unknown goal '$goal'" >&2; exit 2 ;;
  esac
done

# libimagequant, the colour quantiser of both tools: C with its own
# CMakeLists; cmake/third_party.cmake builds it for each toolchain alike.
# bzip2, libzstd, xz-utils and libspng (its PNG reader) for the Windows
# tool; libsdl2's BMP reader and libdeflate, the PNG writer's compressor,
# for both; libjpeg-turbo, libwebp, tiff and giflib for the Windows tool
# (libwebp for both).
SOURCE_PACKAGES="libimagequant bzip2 libzstd xz-utils libspng libsdl2 libdeflate libjpeg-turbo libwebp tiff giflib"

# A deb-src entry for each deb entry of Debian's own sources file (the same
# mirror and suites), when there is none.
add_source_entries() {
  list=/etc/apt/sources.list.d/debian.sources
  if grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ || grep -qs '^deb-src ' /etc/apt/sources.list; then
    return 0
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "install-deps: no deb-src entry for apt-get source (run as root, or add one)" >&2
    exit 1
  fi
  if [ -f "$list" ]; then
    sed 's/^Types: deb$/Types: deb-src/' "$list" > /etc/apt/sources.list.d/xwdflt-deb-src.sources
  else
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list > /etc/apt/sources.list.d/xwdflt-deb-src.list
  fi
  apt-get -o DPkg::Lock::Timeout=900 update -qq >/dev/null
}

# Each source package unpacked in DIR, quietly (apt's words go to
# DIR/fetch.log and are shown only when it fails).
fetch_sources() {
  dir=$1
  for pkg in $SOURCE_PACKAGES; do
    if ls -d "$dir/$pkg"-[0-9]*/ >/dev/null 2>&1; then
      continue
    fi
    add_source_entries
    mkdir -p "$dir"
    # The newest version, else an earlier one the mirror still has (a
    # security update's source may live where the mirror has none).
    fetched=""
    for version in "" $(apt-cache showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p'); do
      if (cd "$dir" && apt-get -o DPkg::Lock::Timeout=900 source -qq "$pkg${version:+=$version}" >>fetch.log 2>&1); then
        fetched=yes
        break
      fi
    done
    if [ -z "$fetched" ]; then
      cat "$dir/fetch.log" >&2
      echo "install-deps: apt-get source $pkg failed" >&2
      exit 1
    fi
  done
}

missing=""
for p in $want; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done
if [ -z "$missing" ]; then
  [ -n "$sources" ] && fetch_sources "$sources"
  exit 0
fi

if [ "$(id -u)" != 0 ]; then
  echo "install-deps: missing packages:$missing (run as root, or install them)" >&2
  exit 1
fi

case "$missing" in
  *:i386*)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      dpkg --add-architecture i386
    fi ;;
esac
echo "install-deps: installing$missing" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -qq >/dev/null
# shellcheck disable=SC2086
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing >/dev/null
[ -n "$sources" ] && fetch_sources "$sources"
exit 0
