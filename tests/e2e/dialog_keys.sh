# Zeb's own dialogs by the keys people expect: Enter presses the default
# button from a closed combo box and from the date, Alt+Down opens a combo
# box's list, Esc is each dialog's Cancel (the settings dialogs' too), Alt
# with an underlined letter presses its button; every window closes by
# mouse.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB" ] || e2e_fail "missing $ZEB"

# A popup item of the menu bar, by mouse.
menu() {
    e2e_tap "$1"
    e2e_wait_text "$2"
    e2e_tap "   $2"
}

e2e_start 80 24 "$ZEB"
e2e_wait_text "Symbol"

# ---- Insert Stock: Alt+Down opens the exchanges, Enter chooses one and
# Enter on the closed account box (just typed into) is OK.
menu Tools "Insert "
e2e_wait_text "Purch Price:"
e2e_type "ibm"
e2e_keys Tab M-Down
e2e_wait_text "Canada TSE"
e2e_keys Down Enter
e2e_wait_gone "Canada Venture"
e2e_screen | grep -qF "Canada TSE" || e2e_fail "Enter in the open list did not choose Canada TSE"
e2e_keys Tab
e2e_type "10"
e2e_keys Tab
e2e_type "20"
e2e_keys Tab Tab Tab
e2e_type "Joint"
e2e_keys Enter
e2e_wait_gone "Purch Price:"
e2e_screen | grep -qE '^. IBM +TO ' || e2e_fail "the stock entered was not stored"

# Enter on the date is OK too.
menu Tools "Insert "
e2e_wait_text "Purch Price:"
e2e_type "hpq"
e2e_keys Tab Tab Tab Tab Tab
e2e_keys Enter
e2e_wait_gone "Purch Price:"
e2e_screen | grep -qE '^. HPQ +USA ' || e2e_fail "Enter on the date did not press OK"

# ---- Esc leaves every dialog that has a Cancel button.
for dialog in "Tools|Quote Options|Select the columns" "Tools|Portfolio Options|Select the columns" \
    "Refresh|Settings|Refresh every" "Tools|Use Proxy Server|Proxy Server Name:"; do
    IFS='|' read -r bar item text <<< "$dialog"
    menu "$bar" "$item"
    e2e_wait_text "$text"
    e2e_keys Escape
    e2e_wait_gone "$text"
done

# ---- Alt with the underlined letter: Space unticks "Exchange", Alt+A
# applies; then Space ticks it again and Alt+C cancels.
menu Tools "Quote Options"
e2e_wait_text "Select the columns"
e2e_keys Space M-a
e2e_wait_gone "Select the columns"
e2e_screen | sed -n 2p | grep -qF "Exch" && e2e_fail "Alt+A did not apply"
menu Tools "Quote Options"
e2e_wait_text "Select the columns"
e2e_keys Space M-c
e2e_wait_gone "Select the columns"
e2e_screen | sed -n 2p | grep -qF "Exch" && e2e_fail "Alt+C applied"

# ---- By mouse: the data log has no buttons, the navigation bar's [x]
# closes it; About's [Done]; a message box's OK.
e2e_tap "Log"
e2e_wait_text "Internet Data Log"
e2e_screen | head -n 1 | grep -qE '\[x\]$' || e2e_fail "no close target for the data log"
e2e_tap "[x]"
e2e_wait_gone "Internet Data Log"
menu Help About
e2e_wait_text "Tandleworks"
e2e_tap "[Done]"
e2e_wait_gone "Version"
menu Tools "Edit"
e2e_wait_text "Please select a row"
e2e_tap "[ OK ]"
e2e_wait_gone "Please select a row"

e2e_keys C-q
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "Ctrl+Q ended with $E2E_STATUS"
echo PASS
