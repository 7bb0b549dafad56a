#!/bin/sh
# The long fuzz campaign: every target in turn for FUZZ_SECONDS seconds
# (default 400), on a persistent corpus under $(BUILD)/fuzz/campaign
# seeded from fuzz/corpus. Prints runs, coverage and findings per target,
# then replays the corpora through the coverage builds and prints the
# module's line, function, region and branch coverage.
# Usage: fuzz/run-long.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD:-build}}
tree=$(cd "$build/fuzz" && pwd)
seconds=${FUZZ_SECONDS:-400}
jobs=${FUZZ_JOBS:-1}
status=0
for t in fuzz_info:xwd fuzz_load:xwd fuzz_save:save; do
    target=${t%%:*} seeds=${t#*:}
    dict="" shared=""
    [ "$seeds" = xwd ] && dict="-dict=$here/xwd.dict" shared="-seed_inputs=$(sh "$here/shared-seeds.sh" "$here/shared_seeds.txt")"
    work=$tree/campaign/$target
    mkdir -p "$work/corpus" "$work/findings"
    echo "== $target: $seconds s"
    # shellcheck disable=SC2086
    parallel=""
    [ "$jobs" -gt 1 ] && parallel="-jobs=$jobs -workers=$jobs"
    # shellcheck disable=SC2086
    if ! (cd "$work" && "$tree/$target" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 $parallel $dict $shared -artifact_prefix="$work/findings/" \
        "$work/corpus" "$here/corpus/$seeds") >"$work/log" 2>&1; then
        status=1
    fi
    grep -E '^#[0-9]+' "$work/log" | tail -n 1
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/log" || true
    echo "corpus: $(ls "$work/corpus" | wc -l) inputs; findings: $(ls "$work/findings" | wc -l)"
    ls "$work/findings"
done
# Coverage of the module's sources by the whole campaign corpus.
cov=$tree/campaign/coverage
rm -rf "$cov" && mkdir -p "$cov"
objects=""
for t in fuzz_info:xwd fuzz_load:xwd fuzz_save:save; do
    target=${t%%:*} seeds=${t#*:}
    shared=""
    [ "$seeds" = xwd ] && shared="-seed_inputs=$(sh "$here/shared-seeds.sh" "$here/shared_seeds.txt")"
    # shellcheck disable=SC2086
    LLVM_PROFILE_FILE="$cov/$target.profraw" "$tree/${target}_cov" -runs=0 $shared \
        "$tree/campaign/$target/corpus" "$here/corpus/$seeds" >"$cov/$target.log" 2>&1 || status=1
    objects="${objects:+$objects -object=}$tree/${target}_cov"
done
if llvm-profdata merge -o "$cov/all.profdata" "$cov"/*.profraw; then
    # shellcheck disable=SC2086
    llvm-cov report $objects -instr-profile="$cov/all.profdata" -ignore-filename-regex='(tests|fuzz|usr)/' \
        >"$cov/report.txt" 2>&1 || status=1
    echo "== module coverage (regions, functions, lines, branches): $cov/report.txt"
    head -n 1 "$cov/report.txt" | tr -s " "
    grep '^TOTAL' "$cov/report.txt"
fi
if [ -x "$build/linux/unit_tests" ]; then XWD_RANDOM_LAYOUT_SEED=$(date +%s) XWD_RANDOM_LAYOUT_COUNT=${RANDOM_LAYOUTS:-200000} "$build/linux/unit_tests" --gtest_filter='RandomLayout.*' --gtest_brief=1 || status=1; fi  # random valid layouts, a fresh seed (printed) each campaign
exit $status
