#!/bin/sh
# Sample gallery: converts the bundled samples with the Linux xwdtool, sets
# the pictures of netpbm and ImageMagick beside them and writes index.html.
# Usage: scripts/demo.sh [OUTDIR]    (default out/demo)
# Environment: BUILD (build tree, default build), XWDTOOL (the tool itself,
# default $BUILD/linux/xwdtool).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
case "$build" in
  /*) ;;
  *) build="$root/$build" ;;
esac
tool=${XWDTOOL:-$build/linux/xwdtool}
out=${1:-out/demo}
python=/usr/bin/python3
[ -x "$python" ] || python=python3
exec "$python" "$root/scripts/demo_gallery.py" --tool "$tool" --samples "$root/samples" --out "$out"
