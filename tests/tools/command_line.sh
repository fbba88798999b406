# zeb and zeb-quoted from the command line, as plain processes: --help and
# --version answer on standard output and touch no device, a bad option or
# a bad ZEB_QUOTE_SERVER is a usage error (2), a device directory that
# cannot be written ends the start (1) naming it and why, XDG_DATA_HOME
# counts only when absolute, and a zeb without its quote service says so.
set -u
BUILD=${1:-${ZEB_BUILD_DIR:-}}
[ -n "$BUILD" ] && [ -x "$BUILD/zeb" ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
BUILD=$(cd "$BUILD" && pwd)
ZEB=$BUILD/zeb
TMP=$(mktemp -d "${TMPDIR:-/tmp}/zeb-cli.XXXXXX")
trap 'chmod -R u+w "$TMP" 2>/dev/null; rm -rf "$TMP"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# run [VAR=value...] -- PROGRAM ARGS...: the program in a clean
# environment with HOME in the temporary directory, on the headless
# backend with nothing to read (so a start that gets that far ends at
# once); sets STATUS, OUT and ERR.
run() {
    local envs=()
    while [ "$1" != -- ]; do envs+=("$1"); shift; done
    shift
    (cd "$TMP" && env -i PATH="$PATH" HOME="$TMP/home" ZEB_BACKEND=headless "${envs[@]}" "$@" \
        < /dev/null > "$TMP/out" 2> "$TMP/err")
    STATUS=$?
    OUT=$(cat "$TMP/out")
    ERR=$(cat "$TMP/err")
}
nothing_made() { [ ! -e "$TMP/home" ] && [ ! -e "$TMP/dev" ] || fail "$1 made files: $(cd "$TMP" && find home dev 2>/dev/null | head -3)"; }

# ---- help, version, bad options
run ZEB_DEVICE_DIR="$TMP/dev" -- "$ZEB" --help
[ $STATUS = 0 ] && [[ $OUT == "Usage: zeb "* ]] && [ -z "$ERR" ] || fail "--help: $STATUS [$OUT] [$ERR]"
for word in ZEB_DEVICE_DIR ZEB_QUOTE_SERVER BROWSER "$TMP/dev" ZebData.ZEB ZebPort.ZEB registry; do
    [[ $OUT == *"$word"* ]] || fail "--help does not mention $word"
done
nothing_made --help
run -- "$ZEB" --version
[ $STATUS = 0 ] && [[ $OUT =~ ^zeb\ [0-9]+\.[0-9]+$ ]] && [ -z "$ERR" ] || fail "--version: $STATUS [$OUT] [$ERR]"
nothing_made --version
run -- "$BUILD/zeb-quoted" --version
[ $STATUS = 0 ] && [[ $OUT =~ ^zeb-quoted\ [0-9]+\.[0-9]+$ ]] || fail "zeb-quoted --version: $STATUS [$OUT] [$ERR]"
for args in "--bogus" "-x" "file.zeb" "--help extra" "--version=2"; do
    run -- "$ZEB" $args
    [ $STATUS = 2 ] && [ -z "$OUT" ] && [[ $ERR == *"Usage: zeb "* ]] || fail "zeb $args: $STATUS [$OUT] [$ERR]"
    nothing_made "zeb $args"
done

# ---- ZEB_QUOTE_SERVER: refused at once, or taken
for bad in garbage localhost localhost:99999 localhost:0 localhost:65536 :8080 localhost: "local host:80" \
    localhost:+80 "localhost:80 " "::1:80" "[::1]" "[zz]:80" "a/b:80"; do
    run ZEB_DEVICE_DIR="$TMP/dev" ZEB_QUOTE_SERVER="$bad" -- "$ZEB"
    [ $STATUS = 2 ] && [[ $ERR == *"ZEB_QUOTE_SERVER"*"\"$bad\""* ]] || fail "ZEB_QUOTE_SERVER=\"$bad\": $STATUS [$ERR]"
    nothing_made "ZEB_QUOTE_SERVER=\"$bad\""
done
for good in direct localhost:8080 127.0.0.1:1 quotes.example-1.net:65535 "[::1]:8080"; do
    run ZEB_DEVICE_DIR="$TMP/dev" ZEB_QUOTE_SERVER="$good" -- "$ZEB"
    [ $STATUS = 0 ] && [ -d "$TMP/dev/ZebData" ] || fail "ZEB_QUOTE_SERVER=\"$good\": $STATUS [$ERR]"
    rm -rf "$TMP/dev"
done

# ---- the device directory
: > "$TMP/file"
run ZEB_DEVICE_DIR="$TMP/file/device" ZEB_QUOTE_SERVER=direct -- "$ZEB"
[ $STATUS = 1 ] && [[ $ERR == "zeb: "*"$TMP/file/device"*"Not a directory"* ]] || fail "under a file: $STATUS [$ERR]"
mkdir -p "$TMP/ro/Windows"
if [ "$(id -u)" != 0 ]; then
    chmod a-w "$TMP/ro/Windows"
    run ZEB_DEVICE_DIR="$TMP/ro" ZEB_QUOTE_SERVER=direct -- "$ZEB"
    [ $STATUS = 1 ] && [[ $ERR == "zeb: "*"$TMP/ro"*"Windows"*"Permission denied"* ]] || fail "read-only: $STATUS [$ERR]"
    chmod u+w "$TMP/ro/Windows"
elif unshare -m true 2>/dev/null; then
    # Root writes anywhere: a read-only mount shows the refusal instead.
    (cd "$TMP" && env -i PATH="$PATH" HOME="$TMP/home" ZEB_BACKEND=headless ZEB_DEVICE_DIR="$TMP/ro" \
        ZEB_QUOTE_SERVER=direct unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && exec "$2"' \
        sh "$TMP/ro" "$ZEB" < /dev/null > /dev/null 2> "$TMP/err")
    STATUS=$?
    ERR=$(cat "$TMP/err")
    [ $STATUS = 1 ] && [[ $ERR == "zeb: "*"$TMP/ro"*"Read-only file system"* ]] || fail "read-only mount: $STATUS [$ERR]"
else
    echo "note: as root without mount namespaces, the read-only device directory is not tried"
fi
[ ! -e "$TMP/ro/ZebData" ] || fail "a refused device got its data folder"

# ---- XDG_DATA_HOME: absolute counts, relative is ignored
run XDG_DATA_HOME="$TMP/xdg" ZEB_QUOTE_SERVER=direct -- "$ZEB"
[ $STATUS = 0 ] && [ -d "$TMP/xdg/zeb/device/ZebData" ] || fail "absolute XDG_DATA_HOME not used: $STATUS [$ERR]"
run XDG_DATA_HOME="relative" ZEB_QUOTE_SERVER=direct -- "$ZEB"
[ $STATUS = 0 ] && [ -d "$TMP/home/.local/share/zeb/device/ZebData" ] && [ ! -e "$TMP/relative" ] ||
    fail "relative XDG_DATA_HOME was not ignored: $STATUS [$ERR]"

# ---- a zeb without its quote service says so before anything else
mkdir -p "$TMP/alone"
cp "$ZEB" "$TMP/alone/zeb"
run ZEB_DEVICE_DIR="$TMP/dev" -- "$TMP/alone/zeb"
[ $STATUS = 0 ] && [[ $ERR == "zeb: cannot start the quote service $TMP/alone/zeb-quoted"* ]] ||
    fail "a missing service: $STATUS [$ERR]"
run ZEB_DEVICE_DIR="$TMP/dev" -- "$ZEB"
[ $STATUS = 0 ] && [ -z "$ERR" ] || fail "with its service beside it: $STATUS [$ERR]"

[ $failed = 0 ] && echo PASS
exit $failed
