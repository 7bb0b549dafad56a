#!/bin/sh
# The seeds a list names (shared_seeds.txt: file names of
# tests/fixtures/corpus, one a line, # for comments) as the comma-separated
# paths libFuzzer's -seed_inputs takes; nothing for no list.
set -eu
[ -n "${1:-}" ] || exit 0
fixtures=$(cd "$(dirname "$0")/../tests/fixtures/corpus" && pwd)
grep -v '^#' "$1" | sed "s|^|$fixtures/|" | paste -sd, -
