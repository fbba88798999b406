# The menu bar by keyboard and by mouse: each popup shows its items in
# menu order, "Log" opens its dialog at once, and the View popup's check
# mark follows the shown view.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB" ] || e2e_fail "missing $ZEB"

# expect_popup NAME ITEM|ITEM|...: the open popup holds exactly these.
expect_popup() {
    local name=$1 want=$2 got i=0
    while [ $i -lt $((E2E_PATIENCE * 10)) ]; do
        got=$(e2e_popup_items | paste -sd '|')
        [ "$got" = "$want" ] && return 0
        sleep 0.1
        i=$((i + 1))
    done
    e2e_fail "$name popup: want \"$want\", got \"$got\""
}

VIEW_POPUP='Account Summary|Portfolio|✓ Quotes'
REFRESH_POPUP='Settings|-|Refresh Now'
TOOLS_POPUP='Portfolio Options|Quote Options|-|Speed Insert|Insert|Edit|-|Use Proxy Server|-|Symbol Lookup|-|News Headlines|Chart|Market Summary'
HELP_POPUP='ZEB Help|Tandleworks on the web|-|About'

e2e_start 80 24 "$ZEB"
e2e_wait_text "Symbol"

# F10 puts the keyboard on "View"; Enter opens it.
e2e_keys F10
e2e_keys Enter
expect_popup View "$VIEW_POPUP"
# Right inside a popup goes on to the next button's popup.
e2e_keys Right
expect_popup Refresh "$REFRESH_POPUP"
# Esc goes back to the bar, Right moves along it, Enter opens again.
e2e_keys Escape
e2e_wait_gone "Refresh Now"
e2e_keys Right
e2e_keys Enter
expect_popup Tools "$TOOLS_POPUP"
e2e_keys Escape
e2e_wait_gone "Market Summary"
# "Log" has no popup: Enter sends its command, which opens the data log.
e2e_keys Right
e2e_keys Enter
e2e_wait_text "Internet Data Log"
e2e_keys Escape
e2e_wait_gone "Internet Data Log"
e2e_keys F10
e2e_keys Right Right Right Right
e2e_keys Enter
expect_popup Help "$HELP_POPUP"
e2e_keys Escape
e2e_wait_gone "Tandleworks on the web"
e2e_keys Escape

# By mouse: a tap on "View" in the bar, then on "Portfolio", shows the
# portfolio view, and the check mark moves with it.
e2e_tap "View" 1
expect_popup View "$VIEW_POPUP"
e2e_tap "Portfolio"
e2e_wait_gone "Exch"
e2e_screen | sed -n 2p | grep -qE '^Account +Symbol +Ex ' || e2e_fail "no portfolio headers"
e2e_keys F10
e2e_keys Enter
expect_popup View 'Account Summary|✓ Portfolio|Quotes'
# Both at once: an Esc alone that a key follows at once is that key with
# Alt, as a terminal sends it, and Ctrl+Alt+Q is no Ctrl+Q.
e2e_keys Escape Escape

e2e_keys C-q
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "Ctrl+Q ended with $E2E_STATUS"
echo PASS
