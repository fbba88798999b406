# The first screen on a fresh device at two terminal sizes, compared with
# the expected screens under expected/ (the clock masked): the list takes
# the room between the navigation bar and the menu bar, and the columns
# keep their widths. A terminal resized while zeb runs shows the same
# screen as one started at the new size, and a terminal without UTF-8
# gets the same screen in ASCII.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB" ] || e2e_fail "missing $ZEB"

for size in 80x24 200x50; do
    rm -rf "$E2E_DEVICE" && mkdir -p "$E2E_DEVICE"
    e2e_start "${size%x*}" "${size#*x}" "$ZEB"
    e2e_wait_text "Symbol"
    e2e_wait_still
    e2e_compare_screen "$E2E_EXPECTED/startup-$size.txt"
    # The caption button sits at the right edge whatever the clock shows.
    title=$(e2e_screen | head -n 1)
    [ "${#title}" = "${size%x*}" ] && [ "${title% \[ok\]}" != "$title" ] ||
        e2e_fail "the title row \"$title\" does not end with [ok] at the right edge"
    e2e_keys C-q
    e2e_wait_exit
    [ "$E2E_STATUS" = 0 ] || e2e_fail "Ctrl+Q at $size ended with $E2E_STATUS"
    e2e_stop
done
rm -rf "$E2E_DEVICE" && mkdir -p "$E2E_DEVICE"
E2E_ENV="LANG=C" e2e_start 80 24 "$ZEB"
e2e_wait_text "Symbol"
e2e_wait_still
e2e_compare_screen "$E2E_EXPECTED/startup-80x24-ascii.txt"
e2e_keys C-q
e2e_wait_exit
e2e_stop

rm -rf "$E2E_DEVICE" && mkdir -p "$E2E_DEVICE"
e2e_start 80 24 "$ZEB"
e2e_wait_text "Symbol"
e2e_tmux resize-window -t zeb -x 200 -y 50
e2e_wait_text "Company Name"
e2e_wait_still
e2e_compare_screen "$E2E_EXPECTED/startup-200x50.txt"
e2e_tmux resize-window -t zeb -x 80 -y 24
e2e_wait_gone "Company Name"
e2e_wait_still
e2e_compare_screen "$E2E_EXPECTED/startup-80x24.txt"
e2e_keys C-q
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "Ctrl+Q after resizes ended with $E2E_STATUS"
echo PASS
