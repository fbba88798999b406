# What a reader meets at the screen's right edge and in the menus: the
# column cut by the edge keeps its cells within its header's width, never
# under the "▶" that marks columns off the screen (at three widths), and
# a popup menu underlines the letter that chooses an item, as a dialog
# underlines its buttons' letters.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB" ] || e2e_fail "missing $ZEB"
ESC=$'\033'

# A first start writes the column settings; the watch list then comes
# from the quote file, every field filled.
e2e_start 80 24 "$ZEB"
e2e_wait_text "MSFT"
e2e_keys C-q
e2e_wait_exit
e2e_stop
e2e_quote_file "$E2E_DEVICE" \
    "MSFT,U,27.25,11.80,12/21/26,23.31,27.50,+0.25,+0.92%,21000000,290.1B,4:00pm,*,27.90,27.10,31.50,20.10,10.5B,MICROSOFT CORP"

for cols in 80 92 150; do
    e2e_start "$cols" 24 "$ZEB"
    e2e_wait_text "MSFT"
    e2e_wait_still
    header=$(e2e_screen | sed -n 2p)
    # The capture drops trailing blanks: put them back.
    row=$(e2e_screen | sed -n 3p)$(printf '%*s' "$cols" '')
    mark=$((cols - 1))
    [ "${header:$mark:1}" = "▶" ] || e2e_fail "at $cols columns the header does not end in ▶: $header"
    # Right-aligned, the edge column's header and cell end in the same
    # cell, the one before the mark; nothing of the cell is under it.
    [ "${row:$mark:1}" = " " ] || e2e_fail "at $cols columns a cell runs under the ▶: $row"
    [ "${row:$((mark - 1)):1}" != " " ] && [ "${header:$((mark - 1)):1}" != " " ] ||
        e2e_fail "at $cols columns the edge cell and its header do not end together:
$header
$row"
    if [ "$cols" = 80 ]; then
        [ "${header:$((mark - 3)):4}" = "EPS▶" ] && [ "${row:$((mark - 5)):6}" = "11.80 " ] ||
            e2e_fail "EPS is not over 11.80 at 80 columns:
$header
$row"
    fi
    e2e_keys C-q
    e2e_wait_exit
    e2e_stop
done

# The Tools menu's letters, underlined as a dialog's are; and the letter
# chooses its item.
e2e_start 80 24 "$ZEB"
e2e_wait_text "MSFT"
e2e_tap Tools
e2e_wait_text "Quote Options"
rich=$(e2e_tmux capture-pane -e -p -t "$E2E_PANE")
for item in "P|ortfolio Options" "Q|uote Options"; do
    letter=${item%%|*} rest=${item#*|}
    [[ $rich == *"${ESC}[4m$letter${ESC}["*"m$rest"* ]] || e2e_fail "\"$letter$rest\" does not underline its $letter"
done
e2e_keys q
e2e_wait_text "Last Price"
e2e_keys Escape
e2e_wait_gone "Last Price"
e2e_keys C-q
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "Ctrl+Q ended with $E2E_STATUS"
echo PASS
