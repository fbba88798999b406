#!/bin/sh
# Builds the fuzz targets with clang into BUILD_DIR and fuzzes each for
# SECONDS (default 25, so that the six take under three minutes), starting
# from its corpus. New inputs go to
# BUILD_DIR/fuzz-work/<name>, crashes to BUILD_DIR/fuzz-artifacts/; the
# script fails when any target finds one. Then a short walk (below).
#   tests/fuzz/run_short.sh BUILD_DIR [SECONDS]
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [SECONDS]" >&2
    exit 2
fi
build=$1
seconds=${2:-25}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

cmake -S "$source_dir" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZEB_FUZZ=ON >/dev/null
targets="parse_answer quoted_request hive quote_file portfolio_file csv_import"
ninja -C "$build" $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

mkdir -p "$build/fuzz-artifacts"
status=0
for t in $targets; do
    work="$build/fuzz-work/$t"
    mkdir -p "$work"
    echo "== fuzz_$t for ${seconds}s"
    if ! "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
        -artifact_prefix="$build/fuzz-artifacts/$t-" -print_final_stats=1 \
        "$work" "$here/corpus/$t"; then
        echo "fuzz_$t found a failure; inputs in $build/fuzz-artifacts/" >&2
        status=1
    fi
done

# The walk, a few seeds beyond those of the test suite, when the normal
# build is there (.ci/run makes it first); tests/fuzz/run_walk.sh runs it
# longer.
if [ -x "$source_dir/build/tests/walk/zeb_walk" ]; then
    "$here/run_walk.sh" "$source_dir/build" 101-104 500 || status=1
fi
exit $status
