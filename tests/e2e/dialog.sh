# The demo dialog of every control kind, driven once by keyboard and once
# by mouse through a real terminal; what the dialog read is printed by the
# demo on standard output when OK closes it. Esc cancels with nothing read.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB_DEMO" ] || e2e_fail "missing $ZEB_DEMO"
OUT=$E2E_TMP/demo.out

# expect_output LINE...: the demo printed exactly these lines.
expect_output() {
    local want got
    want=$(printf '%s\n' "$@")
    got=$(cat "$OUT")
    [ "$got" = "$want" ] || { diff <(echo "$want") <(echo "$got") >&2; e2e_fail "the demo read other values"; }
}

# Starts the demo; the date it shows at first goes to date_shown.
start_demo() {
    rm -f "$OUT"
    E2E_REDIRECT="> $OUT" e2e_start 80 24 "$ZEB_DEMO"
    e2e_wait_text "Every Control"
    e2e_find "Date:"
    date_shown=$(e2e_screen | sed -n "$((E2E_Y + 1))p" | grep -oE '[0-9]{1,2}/[0-9]{1,2}/[0-9]{2}')
}

# ---- by keyboard: Tab and Shift+Tab move, typing edits (upper-case,
# digits only, the length limit, Backspace), Space ticks, Up and Down change
# the combo boxes, date, up-down and list, Enter presses the default button
start_demo
e2e_type "Ann Leex"
e2e_keys BSpace Tab
e2e_type "msft.to.xyz"
e2e_keys Tab
e2e_type "12a3"
e2e_keys Tab Space Tab Down Tab
e2e_type "Zed"
e2e_keys Tab Up Tab Up Up Up Tab Down Down
# Back to the minutes for one more, where Enter means the default button.
e2e_keys BTab Up Enter
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "OK by keyboard ended with $E2E_STATUS"
date_after=$(sed -n 's/^107=//p' "$OUT")
[ -n "$date_shown" ] && [ "$date_after" != "$date_shown" ] &&
    [[ $date_after =~ ^[0-9]{1,2}/[0-9]{1,2}/[0-9]{2}$ ]] ||
    e2e_fail "Up did not change the date \"$date_shown\" (read \"$date_after\")"
expect_output 101="Ann Lee" 102=MSFT.TO.X 103=123 104=1 105="Canada TSE" 106=Zed 107="$date_after" 108=4 109=4 \
    110=IBM
e2e_check_restored
e2e_stop

# ---- by mouse: taps give the focus, tick the box, open a drop-down and
# pick from it, press the up-down's arrows, pick a list row and press OK
start_demo
e2e_find "Symbol:"
e2e_click $((E2E_X + 12)) "$E2E_Y"
e2e_type "ibm"
e2e_tap "Remember me"
e2e_tap "USA Major"
e2e_wait_text "Germany XETRA"
e2e_tap "UK London"
e2e_wait_gone "Germany XETRA"
e2e_tap "BRK-B"
e2e_tap "▼" 2
e2e_wait_text "Broker"
e2e_tap "Broker"
# The open list covers the up-down until the pick closes it.
e2e_wait_gone "Savings"
e2e_tap "▲" 2
e2e_tap "▲" 2
e2e_tap "▲" 2
e2e_find "▲" 2
e2e_click $((E2E_X + 1)) "$E2E_Y"
e2e_wait_text "2▲▼"
e2e_tap "< OK >"
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "OK by mouse ended with $E2E_STATUS"
expect_output 101= 102=IBM 103= 104=1 105="UK London" 106=Broker 107="$date_shown" 108=2 109=2 110=BRK-B
e2e_check_restored
e2e_stop

# ---- Esc is Cancel: the dialog ends with nothing read
start_demo
e2e_type "never read"
e2e_keys Escape
e2e_wait_exit
[ "$E2E_STATUS" = 1 ] || e2e_fail "Esc ended with $E2E_STATUS, not the demo's 1 for Cancel"
[ ! -s "$OUT" ] || e2e_fail "a cancelled dialog printed: $(cat "$OUT")"
e2e_check_restored
echo PASS
