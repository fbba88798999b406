# What the device has to tell while Zeb shows its screen: a damaged
# settings hive is told in a message box on the screen, never written
# behind it, and repeated on standard error once the terminal is back.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB" ] || e2e_fail "missing $ZEB"

e2e_start 80 24 "$ZEB"
e2e_wait_text "Symbol"
e2e_keys C-q
e2e_wait_exit

hive=$E2E_DEVICE/Windows/registry
[ -f "$hive" ] || e2e_fail "the first start left no hive"
printf '"Junk\n' >> "$hive"
cp "$hive" "$E2E_TMP/damaged"

E2E_REDIRECT="2> zeb.err" e2e_start 80 24 "$ZEB"
e2e_wait_text "[ OK ]"
screen=$(e2e_screen)
printf '%s\n' "$screen" | grep -qF " Error " || e2e_fail "no \"Error\" box"
printf '%s\n' "$screen" | grep -qF "The settings file" || e2e_fail "the box does not say what happened"
printf '%s\n' "$screen" | head -n 1 | grep -qE '^ZEB- ' || e2e_fail "the title is gone"
printf '%s\n' "$screen" | tail -n 2 | grep -qE 'View +Refresh +Tools +Log +Help' || e2e_fail "the menu bar is gone"
[ -s "$E2E_TMP/zeb.err" ] && e2e_fail "written behind the screen: $(cat "$E2E_TMP/zeb.err")"
cmp -s "$E2E_TMP/damaged" "$hive.damaged" || e2e_fail "the damaged hive was not kept as registry.damaged"
e2e_keys Enter
e2e_wait_gone "[ OK ]"
e2e_wait_text "MSFT"
e2e_keys C-q
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "Ctrl+Q ended with $E2E_STATUS"
e2e_check_restored
grep -qF "zeb: The settings file $hive was damaged" "$E2E_TMP/zeb.err" ||
    e2e_fail "not repeated on standard error: $(cat "$E2E_TMP/zeb.err")"

# Told once: the next start finds a sound hive.
E2E_REDIRECT="2> zeb.err" e2e_start 80 24 "$ZEB"
e2e_wait_text "MSFT"
e2e_wait_still
e2e_screen | grep -qF "[ OK ]" && e2e_fail "told again at the next start"
e2e_keys C-q
e2e_wait_exit
[ -s "$E2E_TMP/zeb.err" ] && e2e_fail "the next start had something to say: $(cat "$E2E_TMP/zeb.err")"
echo PASS
