# Zeb in a terminal on a fresh device: the first screen, a second start on
# the same device while the first runs (after which About is drawn whole),
# and Ctrl+Q giving the terminal back.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB" ] || e2e_fail "missing $ZEB"

E2E_REDIRECT="2> first.err" e2e_start 80 24 "$ZEB"
e2e_wait_text "Symbol"
screen=$(e2e_screen)

# The title: the time of the first fill and the row count, "( 1)".
title=$(printf '%s\n' "$screen" | head -n 1)
printf '%s\n' "$title" | grep -qE '^ZEB- [0-9]{1,2}:[0-9]{2}\( 1\)' ||
    e2e_fail "title \"$title\" is not \"ZEB- h:mm( 1)\""

# The quote view's headers and its one seeded row.
printf '%s\n' "$screen" | grep -qE 'Symbol +Exch +Last \$' ||
    e2e_fail "no \"Symbol Exch Last \$\" headers"
printf '%s\n' "$screen" | grep -qE '(^| )MSFT +USA +\*( |$)' || e2e_fail "no row \"MSFT USA *\""

# The menu bar in the bottom rows, left to right.
printf '%s\n' "$screen" | tail -n 2 | grep -qE 'View +Refresh +Tools +Log +Help' ||
    e2e_fail "no menu bar \"View Refresh Tools Log Help\" at the bottom"

# A second start on the same device ends at once with 0, says so in one
# line on stderr, leaves its terminal alone and the first one running.
E2E_REDIRECT="2> second.err" e2e_window second "$ZEB"
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "second start ended with $E2E_STATUS"
[ "$(wc -l < "$E2E_TMP/second.err")" = 1 ] ||
    e2e_fail "second start wrote $(wc -l < "$E2E_TMP/second.err") lines on stderr: $(cat "$E2E_TMP/second.err")"
e2e_check_restored

E2E_PANE=main
e2e_screen | grep -qE '(^| )MSFT +USA' || e2e_fail "the first zeb lost its screen to the second start"
# The first one, brought to the front, draws its next About whole.
e2e_keys C-a
e2e_wait_text "Version"
e2e_screen | sed -n 2p | grep -qF "┌─ About" || e2e_fail "About is not drawn whole after the second start"
e2e_keys Enter
e2e_wait_gone "Version"
e2e_keys C-q
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "Ctrl+Q ended with $E2E_STATUS"
e2e_check_restored
echo PASS
