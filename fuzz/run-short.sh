#!/bin/sh
# Runs one fuzz target for a fixed number of inputs, mutated from its
# committed seeds; new inputs go to a scratch directory, never the seeds.
# Usage: run-short.sh TARGET SEED_DIR RUNS [DICTIONARY [SHARED_SEEDS]]
# SHARED_SEEDS names further seeds, fixtures of tests/fixtures/corpus.
set -eu
target=$1 seeds=$2 runs=$3
dict=${4:-}
shared=$(sh "$(dirname "$0")/shared-seeds.sh" "${5:-}")
if [ ! -x "$target" ]; then
    echo "run-short: $target is not built (make fuzz BUILD=...)" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/corpus"
"$target" -runs="$runs" -seed=1 -max_len=16384 -rss_limit_mb=2048 ${dict:+-dict="$dict"} ${shared:+-seed_inputs="$shared"} \
    -artifact_prefix="$work/" "$work/corpus" "$seeds" 2>"$work/log" || {
    tail -n 60 "$work/log" >&2
    for a in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
        [ -e "$a" ] && { echo "run-short: failing input $a:" >&2; od -A d -t x1 "$a" | head -n 40 >&2; }
    done
    exit 1
}
grep -E '^#[0-9]+.*(DONE|INITED)' "$work/log" | tail -n 2
