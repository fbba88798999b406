#!/bin/sh
# Runs the walk (tests/walk) longer than the test suite does: the seeds
# FIRST-LAST (default: 40 seeds from one chosen by the time, printed) of
# STEPS steps each (default 1000), on the build in BUILD_DIR (which must
# hold zeb, zeb-data and tests/walk/zeb_walk). A failing walk prints its
# steps and writes them, shrunk, to BUILD_DIR/walk-fixtures/, ready to be
# kept in tests/walk/fixtures/; the script then fails.
#   tests/fuzz/run_walk.sh BUILD_DIR [FIRST-LAST] [STEPS]
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [FIRST-LAST] [STEPS]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
if [ $# -ge 2 ]; then
    seeds=$2
else
    first=$(( $(date +%s) % 1000000 * 100 + 1000 ))
    seeds="$first-$((first + 39))"
fi
steps=${3:-1000}
out="$build/walk-fixtures"
mkdir -p "$out"
echo "== the walk: seeds $seeds, $steps steps each"
ZEB_BUILD_DIR="$build" ZEB_WALK_SEEDS="$seeds" ZEB_WALK_STEPS="$steps" ZEB_WALK_OUT="$out" \
    ZEB_WALK_SHRINK="${ZEB_WALK_SHRINK:-200}" \
    "$build/tests/walk/zeb_walk" --gtest_filter='Walk/SeededWalk.*' --gtest_brief=1 || {
    echo "the walk failed; its walks are in $out" >&2
    exit 1
}
