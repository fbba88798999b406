# Ctrl+Z in a shell with job control: the shell's prompt and screen come
# back, Zeb is stopped and its quote service is not, and fg brings Zeb's
# screen back whole (at the new size when the terminal changed meanwhile),
# in the main window, in a dialog and during a download. A stop sent from
# outside does the same, and after SIGSTOP the screen is drawn again.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB" ] || e2e_fail "missing $ZEB"
command -v bash > /dev/null || { echo "SKIP: no bash for job control"; exit 77; }

PROMPT='[shell]$'
SERVICE_PID=
stop_service() { [ -n "$SERVICE_PID" ] && kill -CONT "$SERVICE_PID" 2>/dev/null && kill "$SERVICE_PID" 2>/dev/null; }
trap 'stop_service; e2e_cleanup' EXIT

# The child of a process, waited for.
child_of() {
    local parent=$1 i=0 stat child ppid
    while [ $i -lt $((E2E_PATIENCE * 10)) ]; do
        for stat in /proc/[0-9]*/stat; do
            read -r child _ _ ppid _ < "$stat" 2>/dev/null || continue
            [ "$ppid" = "$parent" ] && { echo "$child"; return 0; }
        done
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

proc_state() { awk '{print $3}' "/proc/$1/stat" 2>/dev/null; }

# An interactive shell in the pane; zeb started in it as a job.
start_shell_zeb() {
    E2E_ENV="HISTFILE=/dev/null PS1='$PROMPT '" e2e_start "$1" "$2" bash --norc --noprofile -i
    e2e_wait_text "$PROMPT"
    e2e_type "$3 $ZEB"
    e2e_keys Enter
    e2e_wait_text "Symbol"
    local runner shell
    runner=$(e2e_tmux display-message -p -t "$E2E_PANE" '#{pane_pid}')
    shell=$(child_of "$runner") || e2e_fail "no shell in the pane"
    ZEB_PID=$(child_of "$shell") || e2e_fail "no zeb under the shell"
    [ "$(readlink "/proc/$ZEB_PID/exe")" = "$ZEB" ] || e2e_fail "the shell's child is not zeb"
}

# After a stop: the shell has the terminal, with its own screen and prompt.
expect_shell() {
    e2e_wait_text "Stopped"
    local i=0
    until [ "$(e2e_screen | grep -v '^ *$' | tail -n 1)" = "$PROMPT" ]; do
        [ $i -lt $((E2E_PATIENCE * 10)) ] || e2e_fail "the shell's prompt did not come back"
        sleep 0.1
        i=$((i + 1))
    done
    local flags
    flags=$(e2e_tmux display-message -p -t "$E2E_PANE" 'alt=#{alternate_on} cursor=#{cursor_flag} mouse=#{mouse_any_flag}')
    [ "$flags" = "alt=0 cursor=1 mouse=0" ] || e2e_fail "the terminal was not given back: $flags"
    e2e_screen | grep -qF "Symbol" && e2e_fail "Zeb's screen is still there"
    [ "$(proc_state "$ZEB_PID")" = T ] || e2e_fail "zeb is not stopped: $(proc_state "$ZEB_PID")"
}

# fg: the screen is the one saved before the stop, and the terminal Zeb's.
expect_back() {
    e2e_type "fg"
    e2e_keys Enter
    e2e_wait_text "${2:-Symbol}"
    e2e_wait_still
    e2e_masked_screen > "$E2E_TMP/after.txt"
    diff -u "$1" "$E2E_TMP/after.txt" >&2 || e2e_fail "the screen did not come back whole"
    local flags
    flags=$(e2e_tmux display-message -p -t "$E2E_PANE" 'alt=#{alternate_on} mouse=#{mouse_any_flag}')
    [ "$flags" = "alt=1 mouse=1" ] || e2e_fail "the terminal was not taken back: $flags"
}

save_screen() {
    e2e_wait_still
    e2e_masked_screen > "$1"
}

# Refresh > Refresh Now by mouse.
refresh_now() {
    e2e_tap "Refresh"
    e2e_wait_text "Refresh Now"
    e2e_tap "Refresh Now"
}

wait_price() {
    local i=0
    until e2e_screen | grep -qE '^. MSFT +USA +[0-9]+\.[0-9]{2} '; do
        [ $i -lt $((E2E_PATIENCE * 10)) ] || e2e_fail "the refresh brought no price"
        sleep 0.1
        i=$((i + 1))
    done
}

# ---- Ctrl+Z in the main window, with the bundled quote service
start_shell_zeb 80 24 "ZEB_QUOTE_SERVER="
service=$(child_of "$ZEB_PID") || e2e_fail "zeb started no quote service"
save_screen "$E2E_TMP/main.txt"
e2e_keys C-z
expect_shell
state=$(proc_state "$service")
[ "$state" = S ] || [ "$state" = R ] || e2e_fail "the quote service was stopped too: $state"
expect_back "$E2E_TMP/main.txt"
# Keys and the service work as before.
refresh_now
wait_price

# ---- a stop from outside, and a resize while stopped
save_screen "$E2E_TMP/main.txt"
kill -TSTP "$ZEB_PID"
expect_shell
expect_back "$E2E_TMP/main.txt"
# A stop that cannot be caught leaves the terminal as it was, and what the
# shell wrote over the screen is gone after fg.
kill -STOP "$ZEB_PID"
e2e_wait_text "Stopped"
expect_back "$E2E_TMP/main.txt"
kill -TSTP "$ZEB_PID"
expect_shell
e2e_tmux resize-window -t zeb -x 100 -y 30
e2e_type "fg"
e2e_keys Enter
e2e_wait_text "Symbol"
e2e_wait_still
title=$(e2e_screen | head -n 1)
[ ${#title} = 100 ] && [[ $title == *"[ok]" ]] || e2e_fail "the screen did not follow the new size: [$title]"
[ "$(e2e_screen | wc -l)" = 30 ] || e2e_fail "not 30 rows"
e2e_keys C-q
e2e_wait_text "$PROMPT"
e2e_stop

# ---- in a dialog: what was typed stays, and the dialog goes on
start_shell_zeb 80 24 ""
e2e_tap "Tools"
e2e_wait_text "Insert "
e2e_tap "   Insert "
e2e_wait_text "Purch Price:"
e2e_type "ibm"
save_screen "$E2E_TMP/dialog.txt"
e2e_keys C-z
expect_shell
expect_back "$E2E_TMP/dialog.txt" "Purch Price:"
e2e_keys Tab Tab Tab Tab Tab Enter
e2e_wait_gone "Purch Price:"
e2e_screen | grep -qE '^. IBM +USA ' || e2e_fail "the dialog did not go on after the stop"
e2e_keys C-q
e2e_wait_text "$PROMPT"
e2e_stop

# ---- during a download: a service that has stopped answering holds the
# refresh; Zeb stops and comes back within it, and the answer, once it
# comes, is taken.
"$E2E_BUILD/zeb-quoted" --port 0 > "$E2E_TMP/service.out" 2> "$E2E_TMP/service.err" &
SERVICE_PID=$!
i=0
until [ -s "$E2E_TMP/service.out" ]; do
    [ $i -lt $((E2E_PATIENCE * 10)) ] || e2e_fail "the quote service did not start: $(cat "$E2E_TMP/service.err")"
    sleep 0.1
    i=$((i + 1))
done
port=$(head -n 1 "$E2E_TMP/service.out")
start_shell_zeb 80 24 "ZEB_QUOTE_SERVER=127.0.0.1:$port"
kill -STOP "$SERVICE_PID"
refresh_now
e2e_wait_text "Downloading"
e2e_keys C-z
expect_shell
e2e_type "fg"
e2e_keys Enter
e2e_wait_text "Downloading"
flags=$(e2e_tmux display-message -p -t "$E2E_PANE" 'alt=#{alternate_on}')
[ "$flags" = "alt=1" ] || e2e_fail "the terminal was not taken back: $flags"
e2e_screen | grep -qF "Symbol" || e2e_fail "the screen did not come back during the download"
kill -CONT "$SERVICE_PID"
wait_price
e2e_screen | grep -qF "Could not connect" && e2e_fail "the download failed after the stop"
e2e_keys C-q
e2e_wait_text "$PROMPT"
echo PASS
