# Dialogs larger than the terminal, down to 40x12: Tab never takes the
# focus off the screen (the controls scroll with it), the buttons of the
# bottom row stay on the screen and answer a tap; below 40x12 the dialog
# says how large the terminal must be, and a resize back shows it again.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB" ] || e2e_fail "missing $ZEB"
ESC=$'\033'

# What shows where the focus is: the screen with its attributes and the
# cursor.
focus_state() {
    e2e_tmux capture-pane -e -p -t "$E2E_PANE"
    e2e_tmux display-message -p -t "$E2E_PANE" '#{cursor_x},#{cursor_y},#{cursor_flag}'
}

# Tab, then until the screen shows that the focus moved (every move shows:
# a box drawn reversed, the cursor, or the controls scrolled).
tab() {
    local before i=0
    before=$(focus_state)
    e2e_keys Tab
    while [ "$(focus_state)" = "$before" ]; do
        [ $i -lt $((E2E_PATIENCE * 10)) ] || e2e_fail "$STEP: Tab changed nothing on the screen"
        sleep 0.1
        i=$((i + 1))
    done
}

# wait_row TEXT VALUE: until a row shows TEXT and then VALUE.
wait_row() {
    local i=0
    until e2e_screen | grep -qF -- "$1" && e2e_screen | grep -F -- "$1" | grep -qE -- "$1 +$2"; do
        [ $i -lt $((E2E_PATIENCE * 10)) ] || e2e_fail "$STEP: no \"$2\" typed into $1"
        sleep 0.1
        i=$((i + 1))
    done
}

# on_screen TEXT...: every text is on the screen now.
on_screen() {
    local screen t
    screen=$(e2e_screen)
    for t in "$@"; do
        [[ $screen == *"$t"* ]] || e2e_fail "$STEP: no \"$t\" on the screen"
    done
}

# ---- Quote Options at 40x12: each check box in turn has the focus (drawn
# reversed) on the screen, with Apply and Cancel.
e2e_start 40 12 "$ZEB"
e2e_wait_text "MSFT"
e2e_tap Tools
e2e_wait_text "Quote Options"
e2e_keys q
e2e_wait_text "Select the columns"
while IFS= read -r label; do
    STEP="Quote Options, focus on $label"
    i=0
    until [[ $(e2e_tmux capture-pane -e -p -t "$E2E_PANE") == *"${ESC}[7m$label${ESC}"* ]]; do
        [ $i -lt $((E2E_PATIENCE * 10)) ] || e2e_fail "$STEP: the focused box is not on the screen"
        sleep 0.1
        i=$((i + 1))
    done
    on_screen "[ Apply ]" "[ Cancel ]"
    e2e_keys Tab
done <<'EOF'
Exchange
Last Price
Change
Pct Change
Volume
Prev Close
EPS
P/E Ratio
Last Trd Dt
High Price
Low Price
Year High
Year Low
Name
Shares Out
Market Cap
Last Trd Time
EOF
# A tap on a scrolled control reaches that control; one on Cancel closes
# the dialog (the focus is on Apply now).
STEP="Quote Options, a tap on a scrolled box"
e2e_tap "Last Trd Time"
e2e_wait_text "[ ] Last Trd Time"
on_screen "[x] Market Cap" "[x] P/E Ratio"
STEP="Quote Options, a tap on Cancel"
e2e_tap "[ Cancel ]"
e2e_wait_gone "Select the columns"

# ---- Insert at 40x12: the label of each field in turn is on the screen
# with OK and Cancel; a lot entered by keyboard is saved by a tap on OK.
e2e_keys Enter
e2e_wait_text "Speed Insert"
e2e_keys Down Enter
e2e_wait_text "Symbol:"
e2e_type "IBM"
n=0
while IFS= read -r label; do
    STEP="Insert, Tab $n, at $label"
    on_screen "$label" "< OK >" "[ Cancel ]"
    case $label in
        "# Shares:") e2e_type "10" && wait_row "$label" 10 ;;
        "Purch Price:") e2e_type "95.50" && wait_row "$label" 95.50 ;;
        "Commission:") e2e_type "4" && wait_row "$label" 4 ;;
    esac
    tab
    n=$((n + 1))
done <<'EOF'
Symbol:
Ex:
# Shares:
Purch Price:
Commission:
Trans Date:
Account:
Last Price
EOF
STEP="Insert, a tap on OK"
e2e_tap "< OK >"
e2e_wait_gone "Symbol:"
e2e_wait_text "IBM"

# ---- Below 40x12 the dialog says so; back at 40x12 it shows again.
e2e_tap Tools
e2e_wait_text "Quote Options"
e2e_keys q
e2e_wait_text "Select the columns"
e2e_tmux resize-window -t zeb -x 39 -y 12
e2e_wait_text "at least 40×12"
e2e_screen | grep -qF "[ Apply ]" && e2e_fail "the controls show on a terminal too small for them"
e2e_tmux resize-window -t zeb -x 40 -y 12
e2e_wait_gone "at least 40×12"
STEP="Quote Options after the resizes"
on_screen "[x] Exchange" "[ Apply ]" "[ Cancel ]"
e2e_tmux resize-window -t zeb -x 40 -y 11
e2e_wait_text "at least 40×12"
e2e_keys Escape
e2e_wait_gone "at least 40×12"
e2e_tmux resize-window -t zeb -x 80 -y 24
e2e_wait_text "Symbol"

e2e_keys C-q
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "Ctrl+Q ended with $E2E_STATUS"
echo PASS
