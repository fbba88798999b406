# The keys on the screen, without a browser: F1 shows the key list in a
# window of the device, every place of the README's key table in it, over
# the list and over a dialog; Esc or a tap closes it; Enter or a tap on
# "[ Full help ]" opens the help file in the browser, the same page as
# Help > ZEB Help. A browser that cannot start is said in the navigation
# bar until the next key.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB" ] || e2e_fail "missing $ZEB"
README=$E2E_HERE/../../README.md

# The places of the README's key table ("| where | keys |").
mapfile -t places < <(sed -n '/^| where | keys |$/,/^$/p' "$README" | sed -n '3,$p' | grep '^|' |
    sed -E 's/^\| ([^|]+) \|.*/\1/')
[ "${#places[@]}" -ge 8 ] || e2e_fail "the README's key table has ${#places[@]} places"
last_words=$(sed -n '/^| where | keys |$/,/^$/p' "$README" | grep '^| anywhere |' | sed -E 's/.* (\S+ \S+ \S+) \|$/\1/')

# The browser writes down what it was asked to open.
OPENED=$E2E_TMP/opened
cat > "$E2E_TMP/browser.sh" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >> "$OPENED"
EOF
chmod +x "$E2E_TMP/browser.sh"
launches() { [ -f "$OPENED" ] && wc -l < "$OPENED" || echo 0; }
wait_launches() {
    local i=0
    while [ "$(launches)" -lt "$1" ] && [ $i -lt $((E2E_PATIENCE * 10)) ]; do
        sleep 0.1
        i=$((i + 1))
    done
    [ "$(launches)" = "$1" ] || e2e_fail "want $1 launches, got: $(cat "$OPENED" 2>/dev/null)"
}

E2E_ENV="BROWSER=$E2E_TMP/browser.sh DISPLAY=:99" e2e_start 80 24 "$ZEB"
e2e_wait_text "Symbol"

# ---- F1: the list, paged down to its end, shows every place and the
# last words of the table.
e2e_keys F1
e2e_wait_text "[ Full help ]"
# Below the title row, whose clock moves on its own.
below_title() { e2e_screen | tail -n +2; }
seen=$(e2e_screen)
pages=0
until grep -qF "$last_words" <<< "$seen"; do
    [ $pages -lt 20 ] || e2e_fail "the key list does not come to its end"
    page=$(below_title)
    e2e_keys PgDn
    i=0
    while [ "$(below_title)" = "$page" ]; do
        [ $i -lt $((E2E_PATIENCE * 10)) ] || e2e_fail "PgDn did not page the key list before its end"
        sleep 0.1
        i=$((i + 1))
    done
    seen+=$'\n'$(e2e_screen)
    pages=$((pages + 1))
done
for place in "${places[@]}"; do
    grep -qE "│ $place +│" <<< "$seen" || e2e_fail "the key list has no heading \"$place\""
done
grep -qF "$last_words" <<< "$seen" || e2e_fail "the key list does not end with \"$last_words\""
[ "$(launches)" = 0 ] || e2e_fail "F1 started a browser"
e2e_keys Escape
e2e_wait_gone "[ Full help ]"
e2e_wait_text "MSFT"

# ---- A tap anywhere but on "[ Full help ]" closes it; a tap there opens
# the help file, as Enter in it does and as Help > ZEB Help does.
e2e_keys F1
e2e_wait_text "[ Full help ]"
e2e_tap "main window"
e2e_wait_gone "[ Full help ]"
[ "$(launches)" = 0 ] || e2e_fail "a tap on the list started a browser"
e2e_keys F1
e2e_wait_text "[ Full help ]"
e2e_tap "[ Full help ]"
wait_launches 1
e2e_wait_gone "[ Full help ]"
e2e_keys F1
e2e_wait_text "[ Full help ]"
e2e_keys Enter
wait_launches 2
e2e_tap Help
e2e_wait_text "ZEB Help"
e2e_tap "   ZEB Help"
wait_launches 3
[ "$(sort -u "$OPENED" | wc -l)" = 1 ] || e2e_fail "the ways to the help opened different pages: $(cat "$OPENED")"
grep -qE '^file:///.*/zeb\.htm#Main_Contents$' "$OPENED" || e2e_fail "not the help file: $(cat "$OPENED")"

# ---- Over a dialog: the list shows, Esc closes it and the dialog is
# there as it was.
e2e_tap Tools
e2e_wait_text "Quote Options"
e2e_keys q
e2e_wait_text "Select the columns"
e2e_keys F1
e2e_wait_text "[ Full help ]"
e2e_screen | grep -qF "Select the columns" && e2e_fail "the key list does not cover the dialog"
e2e_keys Escape
e2e_wait_gone "[ Full help ]"
e2e_wait_text "Select the columns"
e2e_keys Escape
e2e_wait_gone "Select the columns"
e2e_keys C-q
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "Ctrl+Q ended with $E2E_STATUS"
e2e_stop

# ---- No browser: the help from the key list, and Help > ZEB Help, each
# say so in the navigation bar; the next key clears it and acts.
E2E_ENV="BROWSER=/nonexistent/w3m:/nonexistent/firefox" e2e_start 80 24 "$ZEB"
e2e_wait_text "Symbol"
e2e_keys F1
e2e_wait_text "[ Full help ]"
e2e_keys Enter
e2e_wait_text "No browser started: set BROWSER"
e2e_keys Enter
e2e_wait_gone "No browser started"
e2e_wait_text "Speed Insert"
e2e_keys Escape
e2e_wait_gone "Speed Insert"
e2e_tap Help
e2e_wait_text "ZEB Help"
e2e_tap "   ZEB Help"
e2e_wait_text "No browser started: set BROWSER"
e2e_tap "No browser started"
e2e_wait_gone "No browser started"
e2e_screen | head -1 | grep -qF "[ok]" || e2e_fail "the caption button did not come back"
e2e_keys C-q
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "Ctrl+Q ended with $E2E_STATUS"
echo PASS
