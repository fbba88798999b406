#!/bin/sh
# A program file compiled with the program's own include path sees
# winapi.h and the program's folders, and none of the device's headers.
#   reach.sh COMPILER "DIR;DIR;..."
set -u
compiler=$1
flags=$(printf '%s' "$2" | tr ';' '\n' | sed -n 's/^\(.\{1,\}\)$/-I\1/p')
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
probe() {
    printf '%s\n' "$1" >"$tmp/probe.cpp"
    # shellcheck disable=SC2086
    "$compiler" -std=c++20 -fsyntax-only $flags "$tmp/probe.cpp" 2>"$tmp/err"
}
if ! probe '#include "winapi.h"
#include "watchlist/quotes.h"
#include "portfolio/portfolio.h"
#include "exchanges/exchanges.h"'; then
    echo "FAIL: a program file cannot include winapi.h and the program's headers:"; cat "$tmp/err"; exit 1
fi
for header in device/core.h core.h device/services.h services.h device/state.h; do
    if probe "#include \"$header\""; then
        echo "FAIL: a program file can include the device's $header"; exit 1
    fi
    grep -q "No such file" "$tmp/err" || { echo "FAIL: $header did not fail as a missing header:"; cat "$tmp/err"; exit 1; }
done
echo "ok: the program's include path holds winapi.h and the program's folders only"
