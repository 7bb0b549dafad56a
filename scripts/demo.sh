#!/bin/sh
# Sample gallery: builds the Linux xwdtool, the module and the kernel stand-in
# (nothing else: no suites, no sanitizer builds) and the browser page (make
# web's wasm32 tree), converts the bundled samples with them, sets the
# reference decodes and the pictures of netpbm and ImageMagick beside them,
# puts the page beside the gallery (OUTDIR/web, each sample openable there)
# and writes index.html. Prints a few lines: the module's result, the other
# decoders', and the page's file:// address; the builds' output goes to a
# log, named when a build fails.
# Usage: scripts/demo.sh [OUTDIR]    (default out/demo)
# Environment: BUILD (build tree, default build), JOBS (parallel build jobs);
# XWDTOOL (a tool to use as it is, without building anything) and XWDPAGE
# (with it, a built page folder to put beside the gallery; none without).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
case "$build" in
  /*) ;;
  *) build="$root/$build" ;;
esac
out=${1:-out/demo}
python=/usr/bin/python3
[ -x "$python" ] || python=python3

if [ -z "${XWDTOOL:-}" ]; then
  tool="$build/linux/xwdtool"
  jobs=${JOBS:-$(sh "$root/scripts/cpu-count.sh")}
  mkdir -p "$build"
  log="$build/demo-build.log"
  echo "demo: building xwdtool, the module and the kernel in $build/linux, the browser page in $build/web"
  if ! { cmake -S "$root" -B "$build/linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
         cmake --build "$build/linux" -j"$jobs" --target xwdtool xwdflt zelkorn &&
         cmake -S "$root" -B "$build/web" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/wasm32-wasi.cmake" \
           -DCMAKE_BUILD_TYPE=Release &&
         cmake --build "$build/web" -j"$jobs"; } >"$log" 2>&1; then
    echo "demo: the build failed; its output is in $log" >&2
    grep -E -m 10 '(error|Error|ERROR)' "$log" >&2 || tail -n 10 "$log" >&2
    exit 1
  fi
  page="$build/web/page"
else
  tool=$XWDTOOL
  page=${XWDPAGE:-}
fi
exec "$python" "$root/scripts/demo_gallery.py" --tool "$tool" --samples "$root/samples" --out "$out" \
  ${page:+--page "$page"}
