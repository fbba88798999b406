# What the terminal backend draws under different terminals: colours
# mapped to a 256- or an 8-colour palette, NO_COLOR keeping reverse and
# bold without any colour, and plain ASCII when the locale is not UTF-8.
# Cells that would not take exactly one column are replaced.
. "$(dirname "$0")/lib.sh" "$1" || exit 2

[ -x "$ZEB_PROBE" ] || e2e_fail "missing $ZEB_PROBE"
LOG=$E2E_TMP/events.log
ESC=$'\033'

# environment | text on the screen | must be in the styled capture | must not be
CASES="
|caps unicode=1 color=1|${ESC}[38;5;196mRED|
|glyphs [▲][�][�]|${ESC}[48;5;21mBLUEBG|${ESC}[31m
TERM=xterm|caps unicode=1 color=1|${ESC}[31mRED|38;5
TERM=xterm|caps unicode=1 color=1|${ESC}[44mBLUEBG|48;5
NO_COLOR=1|caps unicode=1 color=0|${ESC}[7mREV|38;5
NO_COLOR=1|caps unicode=1 color=0|${ESC}[1mBOLD|${ESC}[31m
LANG=C|caps unicode=0 color=1|${ESC}[38;5;196mRED|
LANG=C|glyphs [?][?][?]||▲
"

failed=0
while IFS='|' read -r envs text styled absent; do
    [ -n "$text" ] || continue
    : > "$LOG"
    E2E_ENV=$envs e2e_start 80 24 "$ZEB_PROBE" "$LOG"
    e2e_wait_file_line "$LOG" ready
    e2e_wait_text "probe ready"
    plain=$(e2e_screen)
    rich=$(e2e_tmux capture-pane -e -p -t "$E2E_PANE")
    case "$plain" in *"$text"*) ;; *) echo "[$envs] no \"$text\" on the screen" >&2; failed=1 ;; esac
    if [ -n "$styled" ]; then
        case "$rich" in *"$styled"*) ;; *) echo "[$envs] no \"${styled#$ESC}\" in the styled screen" >&2; failed=1 ;; esac
    fi
    if [ -n "$absent" ]; then
        case "$rich" in *"$absent"*) echo "[$envs] \"${absent#$ESC}\" in the styled screen" >&2; failed=1 ;; esac
    fi
    e2e_keys C-x
    e2e_wait_exit
    [ "$E2E_STATUS" = 0 ] || { echo "[$envs] exit status $E2E_STATUS" >&2; failed=1; }
    e2e_stop
done <<< "$CASES"
[ $failed = 0 ] || e2e_fail "drawing differs (see above)"
echo PASS
