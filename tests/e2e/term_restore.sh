# The terminal comes back as it was on every way the program can end: a
# normal end, Ctrl+C, a terminating signal from outside, and a crash.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB_PROBE" ] || e2e_fail "missing $ZEB_PROBE"
LOG=$E2E_TMP/events.log

# how it ends | exit statuses the shell may see (a sanitizer build reports
# a fault itself and ends with 1, or aborts with 134 when told to)
CASES='
key C-x|0
key C-c|130
kill TERM|143
kill HUP|129
kill INT|130
key C-b|134
key C-e|139 1 134
kill SEGV|139 1 134
'

failed=0
while IFS='|' read -r how want; do
    [ -n "$how" ] || continue
    : > "$LOG"
    e2e_start 80 24 "$ZEB_PROBE" "$LOG"
    e2e_wait_file_line "$LOG" ready
    e2e_wait_text "probe ready"
    set -- $how
    if [ "$1" = key ]; then
        e2e_keys "$2"
    else
        kill -s "$2" "$(sed -n 's/^pid //p' "$LOG")"
    fi
    e2e_wait_exit
    if [[ " $want " != *" $E2E_STATUS "* ]]; then
        echo "[$how] exit status $E2E_STATUS, want $want" >&2
        failed=1
    fi
    ( e2e_check_restored ) || { echo "[$how] terminal not restored" >&2; failed=1; }
    e2e_stop
done <<< "$CASES"
[ $failed = 0 ] || e2e_fail "terminal not given back (see above)"
echo PASS
