# The stock entry dialog by mouse alone, typing aside: Tools > Insert by
# taps, the exchange turned by the wheel, the date's year chosen by the
# wheel and stepped by a tap on its arrow, OK by a tap; then the quote list
# scrolled sideways by taps on its header's marks, and Zeb closed by the
# navigation bar's button.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB" ] || e2e_fail "missing $ZEB"

e2e_start 80 24 "$ZEB"
e2e_wait_text "MSFT"

e2e_tap "Tools"
e2e_wait_text "Speed Insert"
e2e_tap "Insert" 2  # the line after Speed Insert's
e2e_wait_text "Trans Date:"

# Fields are tapped into and typed.
e2e_find "Symbol:"
e2e_click $((E2E_X + 14)) "$E2E_Y"
e2e_type "ibm"
e2e_find "USA Major"
e2e_wheel down $((E2E_X + 2)) "$E2E_Y"
e2e_wait_text "Canada TSE"
e2e_find "# Shares:"
e2e_click $((E2E_X + 14)) "$E2E_Y"
e2e_type "10"
e2e_find "Account:"
e2e_click $((E2E_X + 14)) "$E2E_Y"
e2e_type "Broker"

# The date: "M/D/YY ▲▼". Two notches down over the year, then ▲: a year
# back from today's.
e2e_find "Trans Date:"
line=$(e2e_screen | sed -n "$((E2E_Y + 1))p")
[[ $line =~ ([0-9]{1,2})/([0-9]{1,2})/([0-9]{2})\ ▲▼ ]] || e2e_fail "no date with arrows: $line"
m=${BASH_REMATCH[1]} d=${BASH_REMATCH[2]} yy=${BASH_REMATCH[3]}
e2e_find "$m/$d/$yy ▲▼"
date_x=$E2E_X date_y=$E2E_Y
year_x=$((date_x + ${#m} + ${#d} + 2))
e2e_wheel down "$year_x" "$date_y"
e2e_wheel down "$year_x" "$date_y"
e2e_wait_text "$m/$d/$(printf '%02d' $(((10#$yy + 98) % 100))) ▲▼"
e2e_find "▲▼"
e2e_click "$E2E_X" "$E2E_Y"
# February 29th keeps inside the month of a year that has no 29th.
[ "$m/$d" = 2/29 ] && d=28
want="$m/$d/$(printf '%02d' $(((10#$yy + 99) % 100)))"
e2e_wait_text "$want ▲▼"

e2e_tap "< OK >"
e2e_wait_gone "Trans Date:"
e2e_wait_text "IBM"
lot=$(iconv -f UTF-16 -t UTF-8 "$E2E_DEVICE/ZebData/ZebPort.ZEB" | tr '#' '\n' | grep ',IBM,')
[ "$lot" = "Broker,IBM,T,0,*,10,0,0,$want" ] || e2e_fail "the lot stored is \"$lot\", not the entry"

# Sideways: each tap on ▶ is Right, until the last column shows; the
# symbols stay; each tap on ◀ is Left, until the first columns are back.
header() { e2e_screen | sed -n 2p; }
# tap_header MARK: a tap on the mark, then until the header has changed.
tap_header() {
    local before i=0
    before=$(header)
    e2e_tap "$1"
    while [ "$(header)" = "$before" ]; do
        [ $i -lt $((E2E_PATIENCE * 10)) ] || e2e_fail "a tap on $1 changed nothing"
        sleep 0.1
        i=$((i + 1))
    done
}
e2e_wait_text "▶"
taps=0
while header | grep -qF "▶"; do
    [ $taps -lt 30 ] || e2e_fail "the columns do not come to an end"
    tap_header "▶"
    taps=$((taps + 1))
done
[ $taps -gt 1 ] || e2e_fail "only $taps tap scrolled the columns"
screen=$(e2e_screen)
printf '%s\n' "$screen" | sed -n 2p | grep -qE '^Symbol +◀.*Company Name' || e2e_fail "not at the last column"
printf '%s\n' "$screen" | grep -qE '^. IBM ' || e2e_fail "the symbols scrolled away"
printf '%s\n' "$screen" | sed -n 2p | grep -qF "Last \$" && e2e_fail "the price column did not scroll off"
while header | grep -qF "◀"; do
    [ $taps -gt 0 ] || e2e_fail "more taps back than forth"
    tap_header "◀"
    taps=$((taps - 1))
done
[ $taps = 0 ] || e2e_fail "$taps taps on ◀ were left over"
header | grep -qE '^Symbol +Exch +Last \$' || e2e_fail "the first columns are not back"

# The button acts on the press; the release is left out, since tmux would
# hand it to the shell once Zeb has turned the mouse off.
e2e_find "[ok]"
e2e_tmux send-keys -t "$E2E_PANE" -l $'\033'"[<0;$((E2E_X + 1));$((E2E_Y + 1))M"
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS"
e2e_check_restored
echo PASS
