#!/usr/bin/env bash
# cmake --install into a fresh prefix: zeb-data in bin/, runnable, and its
# man page in share/man/man1/, which man reads without a warning.
#   install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d /tmp/zeb-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/zeb-data" || { echo "no bin/zeb-data"; exit 1; }
test -f "$prefix/share/man/man1/zeb-data.1" || { echo "no share/man/man1/zeb-data.1"; exit 1; }
"$prefix/bin/zeb-data" --version | grep -qx "zeb-data 1.0" || { echo "the installed zeb-data does not run"; exit 1; }
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$prefix/share/man/man1/zeb-data.1" 2>&1)
  [ -z "$warnings" ] || { echo "man page: $warnings"; exit 1; }
fi
echo "installed in $prefix"
