# Shell helpers for the end-to-end tests: each test runs real binaries in
# a tmux server of its own at a fixed size, sends keys and mouse reports,
# and reads the screen back with capture-pane.
#
# A test script sources this file with the build directory as $1:
#   . "$(dirname "$0")/lib.sh" "$1"
#   e2e_start 80 24 "$ZEB"          # the program in a fresh device
#   e2e_wait_text "Symbol"
#   e2e_keys C-q
#   e2e_wait_exit; [ "$E2E_STATUS" = 0 ] || e2e_fail "exit status $E2E_STATUS"

set -u
# Characters, not bytes, in ${#var} and the text tools.
export LC_ALL=C.UTF-8

E2E_BUILD=${1:-${ZEB_BUILD_DIR:-}}
if [ -z "$E2E_BUILD" ] || [ ! -d "$E2E_BUILD" ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
E2E_BUILD=$(cd "$E2E_BUILD" && pwd)
E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_EXPECTED=$E2E_HERE/expected
ZEB=$E2E_BUILD/zeb
ZEB_DEMO=$E2E_BUILD/tests/e2e/demo/zeb_demo
ZEB_PROBE=$E2E_BUILD/tests/e2e/zeb_term_probe

if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIP: tmux is not installed"
    exit 77
fi

E2E_NAME=$(basename "$0" .sh)
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/zeb-e2e-$E2E_NAME.XXXXXX")
E2E_SERVERS=0
E2E_SOCKET=$E2E_TMP/tmux.0.sock
E2E_DEVICE=$E2E_TMP/device
E2E_STATUS=
E2E_PANE=main
# How long a wait for what must come lasts, in seconds: only a hang takes
# this long, however loaded the machine.
E2E_PATIENCE=${E2E_PATIENCE:-30}
mkdir -p "$E2E_DEVICE"

e2e_cleanup() {
    local s
    for s in "$E2E_TMP"/tmux.*.sock; do
        [ -S "$s" ] && tmux -S "$s" kill-server >/dev/null 2>&1
    done
    if [ -n "${E2E_KEEP:-}" ]; then
        echo "kept $E2E_TMP"
    else
        rm -rf "$E2E_TMP"
    fi
}
trap e2e_cleanup EXIT

e2e_tmux() { LANG=C.UTF-8 tmux -u -S "$E2E_SOCKET" -f /dev/null "$@"; }

# The screen of a pane (default: the current one) as plain text.
e2e_screen() { e2e_tmux capture-pane -p -t "${1:-$E2E_PANE}"; }

e2e_fail() {
    echo "FAIL: $*" >&2
    echo "---- screen of $E2E_PANE" >&2
    e2e_screen >&2 2>/dev/null
    echo "----" >&2
    exit 1
}

# Writes a runner that starts the command with the device's environment,
# records its exit status, then shows whether the terminal came back: it
# prints the status and reads a line through the terminal's own echo.
_e2e_runner() {
    local name=$1
    shift
    local runner=$E2E_TMP/$name.run.sh
    {
        echo '#!/bin/sh'
        # Ctrl+C reaches the runner too (it shares the terminal's process
        # group); caught, not ignored, so the program gets the default.
        echo 'trap : INT'
        echo 'export TERM=xterm-256color LANG=C.UTF-8'
        echo 'unset LC_ALL LC_CTYPE NO_COLOR'
        printf 'export ZEB_DEVICE_DIR=%q ZEB_QUOTE_SERVER=direct\n' "$E2E_DEVICE"
        printf 'cd %q\n' "$E2E_TMP"
        local envs=${E2E_ENV:-}
        [ -n "$envs" ] && echo "export $envs"
        printf '%q ' "$@"
        printf '%s\n' "${E2E_REDIRECT:-}"
        echo 'rc=$?'
        printf 'echo "$rc" > %q\n' "$E2E_TMP/$name.status"
        echo 'echo "EXIT=$rc"'
        echo 'printf "typed> "'
        echo 'read line'
        echo 'echo "got [$line]"'
        echo 'sleep 600'
    } > "$runner"
    echo "$runner"
}

# e2e_start COLS ROWS COMMAND [ARGS...]: a new server with one window of
# that size running the command. E2E_ENV adds "VAR=value" words to the
# environment; E2E_REDIRECT is appended to the command line ("> out").
e2e_start() {
    local cols=$1 rows=$2
    shift 2
    local runner
    # A server of its own each time: one that was just killed may still
    # be going away on the old socket.
    E2E_SERVERS=$((E2E_SERVERS + 1))
    E2E_SOCKET=$E2E_TMP/tmux.$E2E_SERVERS.sock
    E2E_PANE=main
    rm -f "$E2E_TMP/main.status"
    runner=$(_e2e_runner "$E2E_PANE" "$@")
    e2e_tmux new-session -d -s zeb -n "$E2E_PANE" -x "$cols" -y "$rows" "sh $runner" ||
        e2e_fail "tmux could not start"
    e2e_tmux set-option -g status off
    # Fixed sizes without a client. (A global "window-size manual" makes
    # tmux 3.3 crash on new-window while detached; resize-window sets it
    # for this window alone.)
    e2e_tmux set-option -g default-size "${cols}x${rows}"
    e2e_tmux resize-window -t zeb -x "$cols" -y "$rows"
}

# e2e_window NAME COLS ROWS COMMAND...: one more window in the same server
# (same device), which becomes the current pane.
e2e_window() {
    local name=$1
    shift
    local runner
    runner=$(_e2e_runner "$name" "$@")
    e2e_tmux new-window -d -n "$name" "sh $runner" || e2e_fail "tmux could not open $name"
    E2E_PANE=$name
}

# Ends the current server (and what runs in it).
e2e_stop() { e2e_tmux kill-server >/dev/null 2>&1; }

e2e_keys() { e2e_tmux send-keys -t "$E2E_PANE" "$@"; }
e2e_type() { e2e_tmux send-keys -t "$E2E_PANE" -l "$1"; }

# A left click at a cell (0-based), as the terminal reports it in the SGR
# encoding: a press and then a release.
e2e_click() {
    local x=$(($1 + 1)) y=$(($2 + 1))
    e2e_tmux send-keys -t "$E2E_PANE" -l $'\033'"[<0;$x;${y}M"
    e2e_tmux send-keys -t "$E2E_PANE" -l $'\033'"[<0;$x;${y}m"
}

# e2e_wheel up|down X Y: a notch of the mouse wheel over a cell (0-based).
e2e_wheel() {
    local b=64
    [ "$1" = down ] && b=65
    e2e_tmux send-keys -t "$E2E_PANE" -l $'\033'"[<$b;$(($2 + 1));$(($3 + 1))M"
}

# e2e_quote_file DEVICE RECORD...: a watch list in the device's quote file
# (UTF-16LE with its byte order mark), so the first start reads it.
e2e_quote_file() {
    local dir=$1/ZebData
    shift
    mkdir -p "$dir"
    { printf '\xff\xfe'; printf '%s#' "$@" | iconv -f UTF-8 -t UTF-16LE; } > "$dir/ZebData.ZEB"
}

# e2e_find TEXT [N]: the cell of the Nth occurrence (default 1) of TEXT on
# the screen, reading rows top to bottom, in E2E_X and E2E_Y (0-based).
e2e_find() {
    local text=$1 n=${2:-1} y=0 line prefix
    while IFS= read -r line; do
        if [[ $line == *"$text"* ]]; then
            n=$((n - 1))
            if [ "$n" = 0 ]; then
                prefix=${line%%"$text"*}
                E2E_X=${#prefix}
                E2E_Y=$y
                return 0
            fi
        fi
        y=$((y + 1))
    done < <(e2e_screen)
    e2e_fail "no \"$text\" on the screen to find"
}

# e2e_tap TEXT [N]: a click on the first cell of that text.
e2e_tap() {
    e2e_find "$@"
    e2e_click "$E2E_X" "$E2E_Y"
}

# The items of the popup menu on the screen, one per line: the text inside
# the frame without padding, "-" for a separator, a check mark kept.
e2e_popup_items() {
    e2e_screen | sed -n '/┌/,/└/p' | grep '│' |
        sed -E 's/^[^│]*│(.*)│[^│]*$/\1/; s/^ +//; s/ +$//; s/^─+$/-/'
}

# e2e_wait_text TEXT [SECONDS]: until the screen shows TEXT (fixed string).
e2e_wait_text() {
    local text=$1 limit=${2:-$E2E_PATIENCE} i=0
    while [ "$i" -lt $((limit * 10)) ]; do
        e2e_screen 2>/dev/null | grep -qF -- "$text" && return 0
        sleep 0.1
        i=$((i + 1))
    done
    e2e_fail "no \"$text\" on the screen after ${limit}s"
}

# e2e_wait_gone TEXT [SECONDS]: until the screen no longer shows TEXT.
e2e_wait_gone() {
    local text=$1 limit=${2:-$E2E_PATIENCE} i=0
    while [ "$i" -lt $((limit * 10)) ]; do
        e2e_screen 2>/dev/null | grep -qF -- "$text" || return 0
        sleep 0.1
        i=$((i + 1))
    done
    e2e_fail "\"$text\" still on the screen after ${limit}s"
}

# e2e_wait_file_line FILE TEXT [SECONDS]: until FILE holds a line TEXT.
e2e_wait_file_line() {
    local file=$1 text=$2 limit=${3:-$E2E_PATIENCE} i=0
    while [ "$i" -lt $((limit * 10)) ]; do
        [ -f "$file" ] && grep -qxF -- "$text" "$file" && return 0
        sleep 0.1
        i=$((i + 1))
    done
    echo "---- $file" >&2
    cat "$file" >&2 2>/dev/null
    e2e_fail "no line \"$text\" in $file after ${limit}s"
}

# e2e_wait_exit [SECONDS]: until the command of the current pane ended;
# its status is then in E2E_STATUS (128+n for a signal n).
e2e_wait_exit() {
    local limit=${1:-$E2E_PATIENCE} i=0 file=$E2E_TMP/$E2E_PANE.status
    while [ "$i" -lt $((limit * 10)) ]; do
        if [ -s "$file" ]; then
            E2E_STATUS=$(cat "$file")
            return 0
        fi
        sleep 0.1
        i=$((i + 1))
    done
    e2e_fail "the program did not end within ${limit}s"
}

# After the command ended: the terminal is back as it was. The screen is
# the normal one again, the cursor shows, no mouse or keypad mode is left
# on, and a typed line comes back through the terminal's echo.
e2e_check_restored() {
    local flags
    flags=$(e2e_tmux display-message -p -t "$E2E_PANE" \
        'alt=#{alternate_on} cursor=#{cursor_flag} mouse=#{mouse_any_flag} sgr=#{mouse_sgr_flag} keypad=#{keypad_cursor_flag}')
    [ "$flags" = "alt=0 cursor=1 mouse=0 sgr=0 keypad=0" ] || e2e_fail "terminal left changed: $flags"
    e2e_wait_text "typed>"
    e2e_type "echo-check"
    e2e_keys Enter
    e2e_wait_text "got [echo-check]"
    e2e_screen | grep -qF "typed> echo-check" || e2e_fail "typed text was not echoed"
}

# The screen for comparing with a file under expected/: in the title row
# the clock is masked ("9:05" and "12:34" -> "##:##") and the gap before
# the caption button, whose width follows the hour's digits, is shown as
# " ~ ". Trailing blanks are not kept.
e2e_masked_screen() {
    e2e_screen | sed -E '1{s/[0-9]{1,2}:[0-9]{2}/##:##/; s/ +(\[[^]]*\])$/ ~ \1/}'
}

# Until two captures a moment apart are the same.
e2e_wait_still() {
    local a b i=0
    a=$(e2e_screen)
    while [ $i -lt 50 ]; do
        sleep 0.2
        b=$(e2e_screen)
        [ "$a" = "$b" ] && return 0
        a=$b
        i=$((i + 1))
    done
    e2e_fail "the screen did not settle"
}

# e2e_compare_screen FILE: the masked screen equals FILE (with a diff).
e2e_compare_screen() {
    local want=$1 got=$E2E_TMP/screen.txt
    e2e_masked_screen > "$got"
    if ! diff -u "$want" "$got" >&2; then
        # E2E_UPDATE=1 takes the new screen as the expected one (review it).
        [ -n "${E2E_UPDATE:-}" ] && cp "$got" "$want" && echo "updated $want" >&2 && return 0
        e2e_fail "screen differs from $(basename "$want")"
    fi
}
