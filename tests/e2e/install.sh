# The installed Zeb on its own: cmake --install into a temporary prefix,
# which is then moved elsewhere, and the installed zeb run in a terminal
# on a fresh device with the source and build trees out of its sight (a
# mount namespace lays empty folders over them where one can be made). It
# starts the quote service installed beside it, refreshes through it, and
# Help opens the installed help file.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

SOURCE=$(cd "$E2E_HERE/../.." && pwd)
STAGE=$E2E_TMP/stage
PREFIX=$E2E_TMP/moved/prefix

cmake --install "$E2E_BUILD" --prefix "$STAGE" > "$E2E_TMP/install.log" 2>&1 ||
    e2e_fail "cmake --install failed: $(cat "$E2E_TMP/install.log")"
for f in bin/zeb bin/zeb-quoted share/doc/zeb/zeb.htm share/man/man1/zeb.1 share/man/man1/zeb-quoted.1; do
    [ -f "$STAGE/$f" ] || e2e_fail "not installed: $f"
done
[ -x "$STAGE/bin/zeb" ] && [ -x "$STAGE/bin/zeb-quoted" ] || e2e_fail "the programs are not executable"
# The examples, where the manual page sends a reader, and runnable there.
[ -x "$STAGE/share/doc/zeb/examples/csv-market" ] || e2e_fail "the example csv-market is not installed"
# Every example zeb-quoted(1) names in the source tree, it names where
# the install put it too, and it is there.
for example in $(grep -oE 'contrib/[a-z/\\-]+' "$STAGE/share/man/man1/zeb-quoted.1" | sed 's/\\-/-/g; s|^contrib/||' | sort -u); do
    [ -x "$STAGE/share/doc/zeb/examples/$example" ] || e2e_fail "the example $example is not installed"
    grep -qF ".I ../share/doc/zeb/examples/$(sed 's/-/\\-/g' <<< "$example")" "$STAGE/share/man/man1/zeb-quoted.1" ||
        e2e_fail "zeb-quoted(1) names contrib/$example but not where it is installed"
done
printf 'date,symbol,price\n2024-11-20,MSFT,412.00\n2024-11-21,MSFT,415.20\n' > "$E2E_TMP/prices.csv"
"$STAGE/share/doc/zeb/examples/csv-market" "$E2E_TMP/prices.csv" > "$E2E_TMP/market.txt" 2>&1 &&
    grep -q '^MSFT,.*415.20' "$E2E_TMP/market.txt" || e2e_fail "the installed csv-market: $(cat "$E2E_TMP/market.txt")"
# Relocated after the install: nothing may depend on where it went first.
mkdir -p "$(dirname "$PREFIX")"
mv "$STAGE" "$PREFIX"

# The manual pages read without complaint, where man can read them.
printf '.TH PROBE 1\n.SH NAME\nprobe\n' > "$E2E_TMP/probe.1"
if command -v man > /dev/null 2>&1 && MANWIDTH=80 man -l "$E2E_TMP/probe.1" 2> /dev/null | grep -qx "NAME"; then
    for page in zeb zeb-quoted; do
        out=$(MANWIDTH=80 man --warnings -l "$PREFIX/share/man/man1/$page.1" 2>&1 > /dev/null)
        [ -z "$out" ] || e2e_fail "man $page: $out"
        MANWIDTH=80 man -l "$PREFIX/share/man/man1/$page.1" 2>/dev/null | grep -qx "NAME" ||
            e2e_fail "man $page shows no NAME section"
    done
else
    echo "note: man cannot run here; the manual pages are not read"
fi

# The browser writes down what it was asked to open.
OPENED=$E2E_TMP/opened
cat > "$E2E_TMP/browser.sh" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >> "$OPENED"
EOF
chmod +x "$E2E_TMP/browser.sh"

# Runs a command with the source and build trees hidden under empty
# folders, inside a mount namespace of its own.
cat > "$E2E_TMP/hidden.sh" <<EOF
#!/bin/sh
mount -t tmpfs zeb-hidden "$E2E_BUILD" && mount -t tmpfs zeb-hidden "$SOURCE" || exit 97
exec "\$@"
EOF
run=("$PREFIX/bin/zeb")
if unshare -m --propagation private sh "$E2E_TMP/hidden.sh" sh -c "[ ! -e '$SOURCE/CMakeLists.txt' ]" \
    2> /dev/null; then
    run=(unshare -m --propagation private sh "$E2E_TMP/hidden.sh" "$PREFIX/bin/zeb")
else
    echo "note: no mount namespace here; the trees stay in sight and the paths used are checked instead"
fi

# A fresh device; ZEB_QUOTE_SERVER empty, so the bundled service starts.
E2E_ENV="ZEB_QUOTE_SERVER= BROWSER=$E2E_TMP/browser.sh DISPLAY=:99 PATH=/usr/bin:/bin" \
    E2E_REDIRECT="2> $E2E_TMP/zeb.err" e2e_start 80 24 "${run[@]}"
e2e_wait_text "MSFT"

# The service that runs is the installed one: a child of the installed zeb
# (spawned once the first frame is up).
pid=
for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = "$PREFIX/bin/zeb" ] || continue
    pid=${exe#/proc/}
    pid=${pid%/exe}
    break
done
[ -n "$pid" ] || e2e_fail "no installed zeb is running"
service=
for _ in $(seq $((E2E_PATIENCE * 10))); do
    for stat in /proc/[0-9]*/stat; do
        read -r child _ _ parent _ < "$stat" 2>/dev/null || continue
        [ "$parent" = "$pid" ] && service=$child && break
    done
    [ -n "$service" ] && break
    sleep 0.1
done
[ -n "$service" ] || e2e_fail "zeb started no quote service: $(cat "$E2E_TMP/zeb.err")"
[ "$(readlink "/proc/$service/exe")" = "$PREFIX/bin/zeb-quoted" ] ||
    e2e_fail "the service is $(readlink "/proc/$service/exe"), not the installed one"

# A refresh through it fills the seeded row.
e2e_tap "Refresh"
e2e_wait_text "Refresh Now"
e2e_tap "Refresh Now"
i=0
until e2e_screen | grep -qE '^. MSFT +USA +[0-9]+\.[0-9]{2} '; do
    [ $i -lt $((E2E_PATIENCE * 10)) ] || e2e_fail "the refresh brought no price"
    sleep 0.1
    i=$((i + 1))
done

# Help opens the installed help file.
e2e_tap "Help"
e2e_wait_text "ZEB Help"
e2e_tap "ZEB Help"
e2e_wait_file_line "$OPENED" "file://$PREFIX/share/doc/zeb/zeb.htm#Main_Contents"

e2e_keys C-q
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "Ctrl+Q ended with $E2E_STATUS: $(cat "$E2E_TMP/zeb.err")"
[ ! -s "$E2E_TMP/zeb.err" ] || e2e_fail "the installed zeb complained: $(cat "$E2E_TMP/zeb.err")"
e2e_check_restored
echo PASS
