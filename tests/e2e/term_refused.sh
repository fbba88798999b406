# A terminal that cannot show the screen is refused at start with a clear
# message and exit code 1, and left as it was: a dumb terminal (no cursor
# addressing), a type the terminal descriptions do not know (the message
# says what to set instead), no TERM.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB" ] || e2e_fail "missing $ZEB"

# TERM | what the message says
CASES='
dumb|cannot move the cursor
zeb-no-such-terminal|is not known here, so the screen cannot be drawn; set TERM to a type it knows, for example TERM=xterm-256color
|TERM is not set
'
failed=0
while IFS='|' read -r term says; do
    [ -n "$says" ] || continue
    E2E_ENV="TERM=$term" E2E_REDIRECT="2> $E2E_TMP/err" e2e_start 80 24 "$ZEB"
    e2e_wait_exit
    err=$(cat "$E2E_TMP/err")
    if [ "$E2E_STATUS" != 1 ]; then
        echo "[TERM=$term] exit status $E2E_STATUS, want 1" >&2
        failed=1
    fi
    if [[ $err != "zeb: "*"$says"* ]] || [ "$(printf '%s\n' "$err" | wc -l)" != 1 ]; then
        echo "[TERM=$term] message: $err" >&2
        failed=1
    fi
    ( e2e_check_restored ) || { echo "[TERM=$term] terminal changed" >&2; failed=1; }
    e2e_stop
done <<< "$CASES"
[ $failed = 0 ] || e2e_fail "terminals refused wrongly (see above)"
echo PASS
