# The terminal backend's input: real keys and mouse reports sent through
# tmux arrive as the device's events, a resize reaches the program with the
# new size, and a terminal smaller than the screen grid is no trouble.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB_PROBE" ] || e2e_fail "missing $ZEB_PROBE"
LOG=$E2E_TMP/events.log

last_line() { tail -n 1 "$LOG"; }
lines() { wc -l < "$LOG"; }

# Sends one key (tmux's name, or -l and a literal) and waits for the
# probe's next log line; prints it.
send_and_read() {
    local before i=0
    before=$(lines)
    e2e_keys "$@"
    while [ "$(lines)" -le "$before" ] && [ $i -lt $((E2E_PATIENCE * 10)) ]; do
        sleep 0.1
        i=$((i + 1))
    done
    [ "$(lines)" -gt "$before" ] && last_line || echo "(nothing)"
}

# tmux key | what the backend must deliver
KEYS='
Enter|key Enter
Escape|key Escape
Tab|key Tab
BTab|key BTab
BSpace|key BSpace
C-h|key BSpace
DC|key DC
IC|key IC
Up|key Up
Down|key Down
Left|key Left
Right|key Right
Home|key Home
End|key End
PPage|key PPage
NPage|key NPage
F1|key F1
F2|key F2
F4|key F4
F5|key F5
F10|key F10
F12|key F12
S-F1|key S-F1
C-Up|key C-Up
S-Up|key S-Up
C-a|key C-a
M-a|key M-a
M-C|key M-C
M-Down|key M-Down
M-F4|key M-F4
C-q|key C-q
C-s|key C-s
C-w|key C-w
C-m|key Enter
C-j|key Enter
Space|key  
a|key a
Z|key Z
'
LITERALS='
é|key é
€|key €
'

check_keys() {
    local table=$1 mode=$2 failed=0 key want got
    while IFS='|' read -r key want; do
        [ -n "$key" ] || continue
        if [ "$mode" = literal ]; then
            got=$(send_and_read -l "$key")
        else
            got=$(send_and_read "$key")
        fi
        if [ "$got" != "$want" ]; then
            echo "key $key: want \"$want\", got \"$got\"" >&2
            failed=1
        fi
    done <<< "$table"
    return $failed
}

run_probe() {
    : > "$LOG"
    e2e_start "$@"
    e2e_wait_file_line "$LOG" ready
}

# ---- keys and mouse with the description tmux users give (xterm-256color)
run_probe 80 24 "$ZEB_PROBE" "$LOG"
e2e_wait_text "probe ready 80x24"
failed=0
check_keys "$KEYS" name || failed=1
check_keys "$LITERALS" literal || failed=1
[ $failed = 0 ] || e2e_fail "keys decoded wrongly (see above)"

e2e_click 5 3
e2e_wait_file_line "$LOG" "mouse press 5 3"
e2e_wait_file_line "$LOG" "mouse release 5 3"
e2e_click 79 23
e2e_wait_file_line "$LOG" "mouse release 79 23"
# The wheel turns a notch at a time; a middle button report is nothing.
before=$(lines)
e2e_type $'\033[<1;3;3M'
e2e_type $'\033[<64;3;4M'
e2e_type $'\033[<65;7;2M'
e2e_click 0 0
e2e_wait_file_line "$LOG" "mouse release 0 0"
got=$(tail -n +$((before + 1)) "$LOG" | head -n 3 | tr '\n' '|')
[ "$got" = "mouse wheel up 2 3|mouse wheel down 6 1|mouse press 0 0|" ] ||
    e2e_fail "wheel and middle button reports came as: $got"

# Reports that reach the terminal together, as from a quick hand or a busy
# machine, all arrive in order: a tap and a key, two taps on one cell, a
# tap elsewhere and a notch of the wheel. In one write, so the backend
# finds them all waiting.
tap() { printf '\033[<0;%d;%dM\033[<0;%d;%dm' "$1" "$2" "$1" "$2"; }
before=$(lines)
e2e_type "$(tap 6 4)q$(tap 6 4)$(tap 6 4)$(tap 9 4)"$'\033[<65;9;4M'"r"
e2e_wait_file_line "$LOG" "key r"
got=$(tail -n +$((before + 1)) "$LOG" | tr '\n' '|')
want="mouse press 5 3|mouse release 5 3|key q|mouse press 5 3|mouse release 5 3|mouse press 5 3|mouse release 5 3|"
want+="mouse press 8 3|mouse release 8 3|mouse wheel down 8 3|key r|"
[ "$got" = "$want" ] || e2e_fail "reports sent together came as: $got"

# ---- a signal the program handles wakes the wait and ends nothing
kill -s USR1 "$(sed -n 's/^pid //p' "$LOG")"
e2e_wait_file_line "$LOG" wake
[ "$(send_and_read a)" = "key a" ] || e2e_fail "no key after a handled signal"

# ---- resizes reach the program with the new size, down to a tiny window
e2e_tmux resize-window -t zeb -x 100 -y 30
e2e_wait_file_line "$LOG" "resize 100 30"
e2e_wait_text "probe ready 100x30"
e2e_tmux resize-window -t zeb -x 12 -y 3
e2e_wait_file_line "$LOG" "resize 12 3"
e2e_tmux resize-window -t zeb -x 80 -y 24
e2e_wait_file_line "$LOG" "resize 80 24"
e2e_wait_text "probe ready 80x24"
# Nothing of the small screen's drawing is left behind the larger one.
e2e_wait_text "last: resize 80 24"
e2e_keys C-x
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS after resizes"
e2e_stop

# ---- a screen grid larger than the terminal is clipped, never a crash
run_probe 80 24 "$ZEB_PROBE" "$LOG" --model 200x50
e2e_wait_text "probe ready 80x24"
[ "$(send_and_read Enter)" = "key Enter" ] || e2e_fail "no key after drawing a larger grid"
e2e_screen | grep -qF END && e2e_fail "the grid's far corner showed in a smaller terminal"
e2e_tmux resize-window -t zeb -x 30 -y 6
e2e_wait_file_line "$LOG" "resize 30 6"
[ "$(send_and_read a)" = "key a" ] || e2e_fail "no key after shrinking under a larger grid"
e2e_keys C-x
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS with a larger grid"
e2e_stop

# ---- a description whose mouse reports are the old kind: the SGR reports
# are still read, and Home and End still arrive
E2E_ENV="TERM=screen-256color" run_probe 80 24 "$ZEB_PROBE" "$LOG"
e2e_click 10 4
e2e_wait_file_line "$LOG" "mouse press 10 4"
e2e_wait_file_line "$LOG" "mouse release 10 4"
check_keys "$(printf 'Home|key Home\nEnd|key End\nUp|key Up\nF5|key F5\n')" name ||
    e2e_fail "keys decoded wrongly under screen-256color"
e2e_keys C-x
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS under screen-256color"

echo PASS
