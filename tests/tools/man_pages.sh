# The manual pages in docs/: each formats without a warning (groff, and
# mandoc's lint where mandoc is installed), has the sections a reader
# looks for, and names every option its program's --help lists.
set -u
BUILD=${1:-${ZEB_BUILD_DIR:-}}
[ -n "$BUILD" ] && [ -d "$BUILD" ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
BUILD=$(cd "$BUILD" && pwd)
DOCS=$(cd "$(dirname "$0")/../../docs" && pwd)
if ! command -v groff > /dev/null 2>&1 || ! groff -man -Tutf8 < /dev/null > /dev/null 2>&1; then
    echo "SKIP: groff cannot format manual pages here"
    exit 77
fi
export LC_ALL=C.UTF-8
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

pages=("$DOCS"/*.1)
[ -e "${pages[0]}" ] || { echo "FAIL: no manual pages in $DOCS" >&2; exit 1; }
for page in "${pages[@]}"; do
    name=$(basename "$page" .1)
    warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
    [ -z "$warnings" ] || fail "$name.1 formats with warnings: $warnings"
    if command -v mandoc > /dev/null 2>&1; then
        lint=$(mandoc -T lint "$page" 2>&1)
        [ -z "$lint" ] || fail "$name.1 is not clean under mandoc -T lint: $lint"
    fi
    # The text as read, without the overstrikes of bold and italics.
    text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
    # No sentence said twice in a row (what an edit that merged two
    # versions of a paragraph leaves), on lines long enough to hold any.
    repeated=$(groff -man -Tutf8 -rLL=4000n -rHY=0 -P-cbou "$page" 2>/dev/null | tr '\n' ' ' | tr -s ' ' |
        awk 'BEGIN { RS = "[.] " } length($0) > 20 && $0 == prev { print } { prev = $0 }')
    [ -z "$repeated" ] || fail "$name.1 says twice in a row: $repeated"
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
        grep -qx "$section" <<< "$text" || fail "$name.1 has no $section section"
    done
    # Every option of the program's own help, in the page's source (where
    # no line break can split it).
    if [ -x "$BUILD/$name" ]; then
        help=$(ZEB_DEVICE_DIR=/nonexistent "$BUILD/$name" --help 2>&1) || fail "$name --help failed"
        source=$(sed 's/\\-/-/g' "$page")
        options=$(grep -oE -- '(^|[ [|])--[a-z][a-z0-9-]*' <<< "$help" | grep -oE -- '--[a-z0-9-]+' | sort -u)
        [ -n "$options" ] || fail "$name --help lists no options"
        for option in $options; do
            grep -qE -- "(^|[^a-z0-9-])$option([^a-z0-9-]|\$)" <<< "$source" || fail "$name.1 does not name $option"
        done
    fi
done
[ $failed = 0 ] || exit 1
echo PASS
