#!/bin/sh
# Installs what the build and the suites need on Debian 12, only what is missing.
# Usage: scripts/install-deps.sh [build|test|demo|bench|fuzz]...
set -eu

# libspng-dev:i386: PNG in the Linux tool; libz-mingw-w64-dev: zlib for the
# Windows tool's PNG writer (stb's, as there is no libspng for mingw).
want="cmake make python3 g++ g++-multilib g++-mingw-w64-i686 libstb-dev googletest libimagequant-dev:i386"
want="$want libspng-dev:i386 libz-mingw-w64-dev"
# compressed dumps: gzip, bzip2, xz and zstd in the Linux tool
want="$want zlib1g-dev:i386 libbz2-dev:i386 liblzma-dev:i386 libzstd-dev:i386"
for goal in "$@"; do
  case "$goal" in
    build) ;;
    # python3-pil: Pillow, the independent PNG and BMP reader of the suites
    # and the gallery (Debian's /usr/bin/python3 imports it)
    test)  want="$want wine wine32:i386 xvfb x11-apps x11-xserver-utils xterm netpbm imagemagick clang libclang-rt-14-dev chromium python3-pil ncompress zstd xz-utils bzip2 dpkg-dev lintian unzip" ;;
    demo)  want="$want netpbm imagemagick python3-pil" ;;
    bench) want="$want libbenchmark-dev:i386 xvfb x11-apps x11-xserver-utils xterm netpbm imagemagick time python3-pil strace" ;;
    fuzz)  want="$want clang libclang-rt-14-dev" ;;
    # dpkg-shlibdeps for the package's Depends; lintian and unzip for its tests
    package) want="$want dpkg-dev lintian unzip" ;;
    *) echo "install-deps: unknown goal '$goal'" >&2; exit 2 ;;
  esac
done

missing=""
for p in $want; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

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
apt-get update -qq >/dev/null
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing >/dev/null
