# A browser that works in the terminal: Zeb gives the terminal up to it,
# the browser's own screen shows, Zeb waits until it ends, and then its own
# screen comes back whole. A browser that cannot start is said in the
# navigation bar, and nothing else on the screen changes.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB" ] || e2e_fail "missing $ZEB"

# A stand-in named like a text browser: it shows the address and waits
# for a line typed at it.
mkdir -p "$E2E_TMP/bin"
cat > "$E2E_TMP/bin/w3m" <<SCRIPT
#!/bin/sh
printf 'TEXT BROWSER AT %s\n' "\$1"
printf 'press Enter to go back> '
read line
echo "browser got [\$line]" > "$E2E_TMP/browser.done"
SCRIPT
chmod +x "$E2E_TMP/bin/w3m"

# The Tools popup's last item, "Market Summary", which needs no picked
# row; by keyboard, so that no mouse report reaches the browser.
market_summary() {
    e2e_keys F10
    e2e_keys Right Right
    e2e_keys Enter
    e2e_wait_text "Market Summary"
    e2e_keys End
    e2e_keys Enter
}

E2E_ENV="BROWSER=$E2E_TMP/bin/w3m" E2E_REDIRECT="2> zeb.err" e2e_start 80 24 "$ZEB"
e2e_wait_text "Symbol"
e2e_wait_still
e2e_masked_screen > "$E2E_TMP/before.txt"

market_summary
e2e_wait_text "TEXT BROWSER AT http://portal.zeb.test/raw?dp=quote&act=3"
e2e_screen | grep -qF "Symbol" && e2e_fail "Zeb's screen is still there under the browser"
flags=$(e2e_tmux display-message -p -t "$E2E_PANE" 'alt=#{alternate_on} cursor=#{cursor_flag}')
[ "$flags" = "alt=0 cursor=1" ] || e2e_fail "the terminal was not given up: $flags"
e2e_type "done"
e2e_keys Enter
e2e_wait_file_line "$E2E_TMP/browser.done" "browser got [done]"

# Back: the whole screen as before, and Zeb takes keys again.
e2e_wait_text "Symbol"
e2e_wait_still
e2e_masked_screen > "$E2E_TMP/after.txt"
diff -u "$E2E_TMP/before.txt" "$E2E_TMP/after.txt" >&2 || e2e_fail "the screen did not come back whole"
flags=$(e2e_tmux display-message -p -t "$E2E_PANE" 'alt=#{alternate_on} mouse=#{mouse_any_flag}')
[ "$flags" = "alt=1 mouse=1" ] || e2e_fail "the terminal was not taken back: $flags"
e2e_keys F10
e2e_keys Right Right
e2e_keys Enter
e2e_wait_text "Market Summary"
# Both at once, so that the second is never read with the Ctrl+Q behind
# it as Ctrl+Alt+Q.
e2e_keys Escape Escape
e2e_wait_gone "Market Summary"
e2e_keys C-q
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "Ctrl+Q ended with $E2E_STATUS"
e2e_check_restored
[ -s "$E2E_TMP/zeb.err" ] && e2e_fail "zeb wrote on standard error: $(cat "$E2E_TMP/zeb.err")"

# Browsers that are not there: the navigation bar says so, nothing else
# moves on the screen, and nothing is written behind it; the details are
# in the log and repeated once the terminal is back.
E2E_ENV="BROWSER=/nonexistent/w3m:/nonexistent/lynx" E2E_REDIRECT="2> zeb.err" e2e_start 80 24 "$ZEB"
e2e_wait_text "Symbol"
e2e_wait_still
e2e_masked_screen > "$E2E_TMP/before.txt"
market_summary
e2e_wait_text "No browser started: set BROWSER"
e2e_wait_gone "Market Summary"
e2e_wait_still
e2e_masked_screen > "$E2E_TMP/after.txt"
diff -u <(sed 1d "$E2E_TMP/before.txt") <(sed 1d "$E2E_TMP/after.txt") >&2 || e2e_fail "a failed launch changed the screen"
e2e_keys Down
e2e_wait_gone "No browser started"
e2e_wait_still
e2e_masked_screen > "$E2E_TMP/after.txt"
diff -u "$E2E_TMP/before.txt" "$E2E_TMP/after.txt" >&2 || e2e_fail "the screen is not as before once the note went"
[ -s "$E2E_TMP/zeb.err" ] && e2e_fail "written behind the screen: $(cat "$E2E_TMP/zeb.err")"
grep -qF "cannot start /nonexistent/lynx" "$E2E_DEVICE/Windows/zeb.log" || e2e_fail "the failure is not in the device log"
e2e_keys C-q
e2e_wait_exit
e2e_check_restored
grep -qF "zeb: cannot start /nonexistent/w3m" "$E2E_TMP/zeb.err" ||
    e2e_fail "the failure was not repeated at the end: $(cat "$E2E_TMP/zeb.err")"
echo PASS
