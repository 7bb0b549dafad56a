#!/bin/sh
# `make bench`: builds the benchmarks, runs the routine, load and save
# benchmarks, the side-by-side timings and the PNG screens, and regenerates
# docs/performance.md from their results.
# BUILD (as for make) chooses the build tree; results go to BUILD/bench-results.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
LINUX="$BUILD/linux"
OUT="$BUILD/bench-results"
JOBS=${JOBS:-2} # the machine may have only two cores
mkdir -p "$OUT"

cmake -S "$ROOT" -B "$LINUX" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$LINUX" -j"$JOBS" --target xwd_bench ppm_stream png_choices xwdtool xwdflt zelkorn

echo "bench: routines, loads and saves (Google Benchmark)" >&2
"$LINUX/xwd_bench" --benchmark_min_time=0.3 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out="$OUT/routines.json" --benchmark_out_format=json

echo "bench: side by side with xwdtopnm, ImageMagick and cp" >&2
/usr/bin/python3 "$ROOT/bench/side_by_side.py" "$LINUX" "$OUT/side_by_side" "$OUT/side_by_side.json" --runs 7 \
    --level-runs 3 --layout-rounds 9

echo "bench: PNG of six kinds of screen, against ImageMagick" >&2
/usr/bin/python3 "$ROOT/bench/png_screens.py" "$LINUX" "$OUT/png_screens" "$OUT/png_screens.json" --runs 5

echo "bench: colour reduction for XWD outputs, against ImageMagick" >&2
/usr/bin/python3 "$ROOT/bench/quantise_bench.py" "$LINUX" "$OUT/quantise" "$OUT/quantise.json" --runs 3

echo "bench: JPEG, WebP, TIFF and GIF of the screens, against ImageMagick, cjpeg and cwebp" >&2
/usr/bin/python3 "$ROOT/bench/format_screens.py" "$LINUX" "$OUT/png_screens" "$OUT/format_screens.json" --runs 3

echo "bench: the browser page's decoder (WebAssembly, under node)" >&2
/usr/bin/python3 "$ROOT/bench/web_decoder.py" --web "$BUILD/web" | tee "$OUT/web_decoder.txt" >&2

/usr/bin/python3 "$ROOT/bench/write_report.py" "$OUT/routines.json" "$OUT/side_by_side.json" \
    "$ROOT/docs/performance.md" "$OUT/quantise.json" "$OUT/png_screens.json" "$OUT/format_screens.json"
echo "bench: wrote docs/performance.md" >&2
