# The quote list as a person reads and moves it: Enter at start-up opens
# the row menu of the first row, a number too long for its column ends in
# an ellipsis instead of reading as a shorter one, the symbols stay at the
# left when the columns scroll sideways, and the wheel moves the focused
# row as Up and Down do.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB" ] || e2e_fail "missing $ZEB"

# A first start writes the column settings; the watch list then comes
# from the quote file.
e2e_start 80 24 "$ZEB"
e2e_wait_text "MSFT"
e2e_keys C-q
e2e_wait_exit
e2e_stop
e2e_quote_file "$E2E_DEVICE" \
    "MSFT,U,*,*,*,*,27.50,+0.25,*,*,*,*,*,*,*,*,*,*,*" \
    "BRK-A,U,*,*,*,*,134542.29,-1.50,*,*,*,*,*,*,*,*,*,*,*" \
    "IBM,U,*,*,*,*,97.10,*,*,*,*,*,*,*,*,*,*,*,*"
e2e_start 80 24 "$ZEB"
e2e_wait_text "BRK-A"

# No row has the focus yet: Enter takes the first and opens its menu.
e2e_keys Enter
e2e_wait_text "Speed Insert"
e2e_keys Escape
e2e_wait_gone "Speed Insert"

# "Last $" has eight cells for its text.
e2e_find "BRK-A"
row=$(e2e_screen | sed -n "$((E2E_Y + 1))p")
[[ $row == *" 134542.… "* ]] || e2e_fail "the cut price does not end in an ellipsis: $row"
[[ $row == *"134542.2 "* ]] && e2e_fail "the cut price reads as a shorter number: $row"

# Sideways: the symbols stay, the other columns move under the mark.
e2e_keys Right Right Right Right Right Right
e2e_wait_text "◀"
screen=$(e2e_screen)
printf '%s\n' "$screen" | sed -n 2p | grep -qE '^Symbol +◀' || e2e_fail "the Symbol header left its place"
printf '%s\n' "$screen" | grep -qE '^. BRK-A ' || e2e_fail "the symbols scrolled away"
printf '%s\n' "$screen" | sed -n 2p | grep -qF "Last \$" && e2e_fail "the price column did not scroll off"
e2e_keys Left Left Left Left Left Left
e2e_wait_gone "◀"

# The wheel, from MSFT that Enter focused: down to the last row and on
# against the end, then back up to BRK-A. Enter opens BRK-A's row menu,
# whose Delete takes that row.
e2e_wheel down 20 5
e2e_wheel down 20 5
e2e_wheel down 20 5
e2e_wheel up 20 5
e2e_keys Enter
e2e_wait_text "Speed Insert"
e2e_tap "Delete"
e2e_wait_text "Delete the selected row?"
e2e_keys Enter
e2e_wait_gone "BRK-A"
e2e_screen | grep -qE '^. MSFT ' || e2e_fail "MSFT went instead"
e2e_screen | grep -qE '^. IBM ' || e2e_fail "IBM went instead"

e2e_keys C-q
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "Ctrl+Q ended with $E2E_STATUS"
echo PASS
