// The terminal backend on ncursesw: draws the damaged rows of the device's
// screen grid, turns keys, mouse reports and resizes into device events,
// and gives the terminal back on every way out, signals included. The one
// file of the device that includes curses.
#include "terminal.h"

#include "palette.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

// Functions only: the curses macros (clear, erase, timeout, ...) would
// rewrite the device's own method names.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace dev {

namespace {

// ---------------------------------------------------------------- the way back
//
// Everything a signal handler needs to give the terminal back is prepared
// beforehand in plain memory: the terminal modes found at start and the
// bytes that undo what curses switched on. A handler then only calls
// write and tcsetattr, which are safe there.

volatile sig_atomic_t gActive = 0;
int gTtyFd = -1;
struct termios gSavedModes;
char gLeave[512];
size_t gLeaveLen = 0;

constexpr int kTerminating[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatal[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
struct sigaction gPrevious[NSIG];
bool gInstalled[NSIG];

// A stop asked from outside (kill -TSTP) while the screen is ours; the next
// wait takes it, outside the handler, where the terminal may be given up.
volatile sig_atomic_t gStopAsked = 0;
// Whoever started us ignores stops (no job control): Ctrl+Z does nothing.
bool gStopIgnored = false;
// Continued after a stop that was not ours to see (SIGSTOP): whatever the
// shell wrote meanwhile is on the screen.
volatile sig_atomic_t gContinued = 0;

void restoreFromSignal()
{
    if (!gActive)
        return;
    gActive = 0;
    size_t done = 0;
    while (done < gLeaveLen) {
        ssize_t n = write(gTtyFd, gLeave + done, gLeaveLen - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    tcsetattr(gTtyFd, TCSANOW, &gSavedModes);
}

void onTerminate(int sig)
{
    int saved = errno;
    restoreFromSignal();
    // The signal stays blocked until this handler returns, so the raise
    // reaches whatever handled it before us, or the default action.
    sigaction(sig, &gPrevious[sig], nullptr);
    gInstalled[sig] = false;
    raise(sig);
    errno = saved;
}

void onFatal(int sig, siginfo_t* info, void*)
{
    restoreFromSignal();
    sigaction(sig, &gPrevious[sig], nullptr);
    gInstalled[sig] = false;
    // A real fault happens again when the instruction is retried and then
    // meets the previous action (the default, or a sanitizer's report); a
    // signal that was sent has to be sent again.
    if (info->si_code <= 0)
        raise(sig);
}

// Stops the process with the default action of a job-control signal,
// sent to the whole process group (as the terminal's own Ctrl+Z would) or
// to this process alone; returns once it is continued. In an orphaned
// process group, with no shell to take over, the kernel does not stop it.
void stopWithDefault(bool wholeGroup)
{
    struct sigaction dfl {
    }, ours{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &ours);
    sigset_t stop, before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, &before);
    if (wholeGroup)
        kill(0, SIGTSTP);
    else
        raise(SIGTSTP);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
}

void onStop(int)
{
    int saved = errno;
    // With the terminal given up (a browser runs on it) there is nothing
    // to restore: stop at once, with whatever runs in the foreground.
    if (gActive)
        gStopAsked = 1;
    else
        stopWithDefault(false);
    errno = saved;
}

void onContinue(int) { gContinued = 1; }

void installHandlers()
{
    for (int sig : kTerminating) {
        struct sigaction sa {};
        sa.sa_handler = onTerminate;
        sigemptyset(&sa.sa_mask);
        if (sigaction(sig, nullptr, &gPrevious[sig]) != 0)
            continue;
        // A signal the user chose to ignore (nohup) stays ignored.
        if (!(gPrevious[sig].sa_flags & SA_SIGINFO) && gPrevious[sig].sa_handler == SIG_IGN)
            continue;
        gInstalled[sig] = sigaction(sig, &sa, nullptr) == 0;
    }
    // Ours rather than the curses library's, which would give the terminal
    // back from inside the handler. Neither restarts what it interrupts,
    // so that a wait for input ends and sees what they asked.
    gStopIgnored = false;
    if (sigaction(SIGTSTP, nullptr, &gPrevious[SIGTSTP]) == 0) {
        if (!(gPrevious[SIGTSTP].sa_flags & SA_SIGINFO) && gPrevious[SIGTSTP].sa_handler == SIG_IGN) {
            gStopIgnored = true;
        } else {
            struct sigaction sa {};
            sa.sa_handler = onStop;
            sigemptyset(&sa.sa_mask);
            gInstalled[SIGTSTP] = sigaction(SIGTSTP, &sa, nullptr) == 0;
        }
    }
    if (sigaction(SIGCONT, nullptr, &gPrevious[SIGCONT]) == 0) {
        struct sigaction sa {};
        sa.sa_handler = onContinue;
        sigemptyset(&sa.sa_mask);
        gInstalled[SIGCONT] = sigaction(SIGCONT, &sa, nullptr) == 0;
    }
    for (int sig : kFatal) {
        struct sigaction sa {};
        sa.sa_sigaction = onFatal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        if (sigaction(sig, nullptr, &gPrevious[sig]) != 0)
            continue;
        gInstalled[sig] = sigaction(sig, &sa, nullptr) == 0;
    }
}

void uninstallHandlers()
{
    for (int sig = 1; sig < NSIG; sig++)
        if (gInstalled[sig]) {
            sigaction(sig, &gPrevious[sig], nullptr);
            gInstalled[sig] = false;
        }
}

void appendLeave(const char* s)
{
    if (!s || s == reinterpret_cast<const char*>(-1))
        return;
    size_t n = std::strlen(s);
    if (gLeaveLen + n >= sizeof gLeave)
        return;
    std::memcpy(gLeave + gLeaveLen, s, n);
    gLeaveLen += n;
}

const char* capability(const char* name)
{
    char* s = tigetstr(name);
    return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

}  // namespace

// Appends s to out through tputs, which turns a description's padding into
// delay characters or nothing instead of leaving it as text (below, with
// the terminal descriptions' calls).
void appendPadded(std::string& out, const char* s);

namespace {

// A fixed sequence of the terminal's, its padding already applied.
std::string capabilityText(const char* name)
{
    const char* s = capability(name);
    std::string out;
    if (s)
        appendPadded(out, s);
    return out;
}

void endAtExit();

// ---------------------------------------------------------------- keys

// A code of our own for the start of an SGR mouse report, bound when the
// terminal description does not announce that encoding itself.
constexpr int kSgrMouseKey = 0x7F00;

Event keyEvent(int32_t key, uint8_t mods = ModNone)
{
    Event e;
    e.kind = EventKind::Key;
    e.key = key;
    e.mods = mods;
    return e;
}

Event decodeChar(wint_t c)
{
    switch (c) {
    case L'\r':
    case L'\n': return keyEvent(KeyEnter);
    case 27: return keyEvent(KeyEscape);
    case L'\t': return keyEvent(KeyTab);
    case 8:
    case 127: return keyEvent(KeyBackspace);
    case 0: return keyEvent(U' ', ModCtrl);
    default: break;
    }
    if (c >= 1 && c <= 26)
        return keyEvent(int32_t(U'a' + (c - 1)), ModCtrl);
    if (c < 0x20 || (c >= 0x80 && c < 0xA0) || c > 0x10FFFF)
        return {};
    return keyEvent(int32_t(c));
}

// The modifier digit of xterm's extended key names (kUP5 is Ctrl+Up):
// one more than a mask of Shift 1, Alt 2, Ctrl 4.
uint8_t xtermModifiers(int digit)
{
    int m = digit - 1;
    return uint8_t(((m & 1) ? ModShift : 0) | ((m & 2) ? ModAlt : 0) | ((m & 4) ? ModCtrl : 0));
}

Event decodeExtended(int code)
{
    const char* name = keyname(code);
    if (!name)
        return {};
    struct Named {
        const char* prefix;
        Key key;
    };
    static const Named table[] = {
        {"kUP", KeyUp},   {"kDN", KeyDown},    {"kLFT", KeyLeft},     {"kRIT", KeyRight}, {"kHOM", KeyHome},
        {"kEND", KeyEnd}, {"kPRV", KeyPageUp}, {"kNXT", KeyPageDown}, {"kDC", KeyDelete}, {"kIC", KeyInsert},
    };
    std::string_view n(name);
    for (const Named& t : table) {
        std::string_view p(t.prefix);
        if (n.size() == p.size() + 1 && n.substr(0, p.size()) == p && n.back() >= '2' && n.back() <= '8')
            return keyEvent(t.key, xtermModifiers(n.back() - '0'));
    }
    return {};
}

Event decodeKeyCode(int code)
{
    switch (code) {
    case KEY_ENTER: return keyEvent(KeyEnter);
    case KEY_BTAB: return keyEvent(KeyBackTab);
    case KEY_BACKSPACE: return keyEvent(KeyBackspace);
    case KEY_DC: return keyEvent(KeyDelete);
    case KEY_SDC: return keyEvent(KeyDelete, ModShift);
    case KEY_IC: return keyEvent(KeyInsert);
    case KEY_SIC: return keyEvent(KeyInsert, ModShift);
    case KEY_UP: return keyEvent(KeyUp);
    case KEY_SR: return keyEvent(KeyUp, ModShift);
    case KEY_DOWN: return keyEvent(KeyDown);
    case KEY_SF: return keyEvent(KeyDown, ModShift);
    case KEY_LEFT: return keyEvent(KeyLeft);
    case KEY_SLEFT: return keyEvent(KeyLeft, ModShift);
    case KEY_RIGHT: return keyEvent(KeyRight);
    case KEY_SRIGHT: return keyEvent(KeyRight, ModShift);
    case KEY_HOME:
    case KEY_FIND: return keyEvent(KeyHome);
    case KEY_SHOME: return keyEvent(KeyHome, ModShift);
    case KEY_END:
    case KEY_SELECT: return keyEvent(KeyEnd);
    case KEY_SEND: return keyEvent(KeyEnd, ModShift);
    case KEY_PPAGE: return keyEvent(KeyPageUp);
    case KEY_SPREVIOUS: return keyEvent(KeyPageUp, ModShift);
    case KEY_NPAGE: return keyEvent(KeyPageDown);
    case KEY_SNEXT: return keyEvent(KeyPageDown, ModShift);
    default: break;
    }
    if (code >= KEY_F(1) && code <= KEY_F(63)) {
        // xterm numbers Shift+F1 as F13, Ctrl+F1 as F25, Ctrl+Shift+F1 as
        // F37, Alt+F1 as F49, Alt+Shift+F1 as F61.
        int n = code - KEY_F(1);
        static const uint8_t group[] = {ModNone, ModShift, ModCtrl, ModCtrl | ModShift, ModAlt, ModAlt | ModShift};
        return keyEvent(KeyF1 + n % 12, group[n / 12]);
    }
    return decodeExtended(code);
}

// Sequences some terminals send for keys their description names
// differently (tmux sends "\033[1~" for Home whatever TERM says). Bound
// only where the description leaves them free.
struct AltKey {
    const char* seq;
    int code;
};
const AltKey kAltKeys[] = {
    {"\033[1~", KEY_HOME},  {"\033[7~", KEY_HOME},  {"\033[H", KEY_HOME},   {"\033OH", KEY_HOME},
    {"\033[4~", KEY_END},   {"\033[8~", KEY_END},   {"\033[F", KEY_END},    {"\033OF", KEY_END},
    {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},    {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
    {"\033[Z", KEY_BTAB},   {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},   {"\033[C", KEY_RIGHT},
    {"\033[D", KEY_LEFT},   {"\033OA", KEY_UP},     {"\033OB", KEY_DOWN},   {"\033OC", KEY_RIGHT},
    {"\033OD", KEY_LEFT},   {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)},
    {"\033[14~", KEY_F(4)}, {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},   {"\033OR", KEY_F(3)},
    {"\033OS", KEY_F(4)},   {"\033OM", KEY_ENTER},
};

// ---------------------------------------------------------------- the backend

class TerminalBackend final : public Backend {
public:
    TerminalBackend(SCREEN* scr, FILE* own) : scr_(scr), own_(own) {}

    ~TerminalBackend() override
    {
        end();
        delscreen(scr_);
        if (own_)
            std::fclose(own_);
        uninstallHandlers();
    }

    // Gives the terminal back; safe to call more than once.
    static void end()
    {
        if (!gActive)
            return;
        gActive = 0;
        if (gSgrFallback) {
            static const char off[] = "\033[?1006l\033[?1000l";
            (void)!write(gTtyFd, off, sizeof off - 1);
        }
        endwin();
        tcsetattr(gTtyFd, TCSANOW, &gSavedModes);
    }

    int suspend() override
    {
        if (!gActive)
            return -1;
        end();
        suspended_ = true;
        return gTtyFd;
    }

    void resume() override
    {
        if (!suspended_)
            return;
        suspended_ = false;
        // Curses takes its own modes back at the next refresh; what the
        // other program left on the terminal is cleared then.
        reset_prog_mode();
        // Curses takes the terminal back (its screen, keypad and modes) at
        // its first update after endwin; what it paints then is blank, and
        // the next present draws every cell over it.
        doupdate();
        if (gSgrFallback) {
            static const char on[] = "\033[?1000h\033[?1006h";
            (void)!write(gTtyFd, on, sizeof on - 1);
        }
        gActive = 1;
        gContinued = 0;
        showAgain();
    }

    // The next present draws every cell anew, at the terminal's size now.
    void showAgain()
    {
        redrawAll_ = true;
        cursorVisible_ = -1;
        // The terminal may have changed size meanwhile.
        struct winsize ws {};
        if (ioctl(gTtyFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
            (ws.ws_col != getmaxx(stdscr) || ws.ws_row != getmaxy(stdscr))) {
            resize_term(ws.ws_row, ws.ws_col);
            Event e;
            e.kind = EventKind::Resize;
            size(e.x, e.y);
            pending_.push_back(e);
        }
    }

    void size(int& cols, int& rows) override
    {
        cols = std::max(1, getmaxx(stdscr));
        rows = std::max(1, getmaxy(stdscr));
    }

    void present(Screen& s) override
    {
        if (!gActive)
            return;
        shown_ = &s;
        int tcols = getmaxx(stdscr), trows = getmaxy(stdscr);
        bool full =
            redrawAll_ || s.cols() != shownCols_ || s.rows() != shownRows_ || tcols != termCols_ || trows != termRows_;
        frame_.clear();
        int rows = std::min(s.rows(), trows), cols = std::min(s.cols(), tcols);
        if (full) {
            // Rows and columns beyond the screen model, after a resize,
            // must not keep what they showed before.
            redrawAll_ = false;
            shownCols_ = s.cols();
            shownRows_ = s.rows();
            termCols_ = tcols;
            termRows_ = trows;
            onTerminal_.assign(size_t(rows) * size_t(cols), Cell{});
            styleKnown_ = false;
            setStyle(Style{});
            frame_ += seq_.clear;
            curX_ = curY_ = 0;
        }
        for (int y = 0; y < rows; y++)
            if (full || s.damaged(y))
                drawRow(s, y, cols, trows);
        s.clearDamage();
        // The hardware cursor sits in the focused field, hidden elsewhere.
        if (s.cursorShown() && s.cursorX() < cols && s.cursorY() < rows) {
            moveTo(s.cursorX(), s.cursorY());
            if (cursorVisible_ != 1)
                frame_ += seq_.cnorm;
            cursorVisible_ = 1;
        } else if (cursorVisible_ != 0) {
            frame_ += seq_.civis;
            cursorVisible_ = 0;
        }
        writeFrame();
    }

    Event wait(int timeoutMs) override
    {
        if (!pending_.empty()) {
            Event e = pending_.front();
            pending_.pop_front();
            return e;
        }
        Event e = read(timeoutMs);
        if (e.kind != EventKind::Key || e.key != KeyEscape || e.mods != ModNone)
            return e;
        // Alt with a key comes as Esc and that key at once; Esc alone has
        // nothing behind it by the time curses gives it (its escape delay).
        Event next = read(0);
        if (next.kind == EventKind::Key && next.key != KeyEscape) {
            next.mods |= ModAlt;
            return next;
        }
        // Before whatever came with it (the rest of a run of mouse reports).
        if (next.kind != EventKind::None)
            pending_.push_front(next);
        return e;
    }

    // Within a download the same input as ever, never blocking longer than
    // asked.
    Event poll(int timeoutMs) override { return wait(std::max(timeoutMs, 0)); }

    static bool gSgrFallback;

private:
    // Ctrl+Z, or a stop from outside: the terminal goes back to the shell as
    // it had it, the job stops, and once continued (fg) the terminal is
    // taken back and the last screen shown again whole. The program is not
    // told, unless the terminal changed size meanwhile.
    void stopJob(bool wholeGroup)
    {
        gStopAsked = 0;
        if (suspend() < 0)
            return;
        stopWithDefault(wholeGroup);
        resume();
        if (shown_)
            present(*shown_);
    }

    Event read(int timeoutMs)
    {
        if (!gActive)
            return Event{EventKind::Quit};
        if (gStopAsked) {
            stopJob(false);
            return Event{EventKind::Wake};
        }
        if (gContinued) {
            gContinued = 0;
            reset_prog_mode();
            showAgain();
            if (shown_)
                present(*shown_);
        }
        // The screen is drawn by present alone: curses reads keys from a
        // window it must not think needs showing.
        untouchwin(stdscr);
        wtimeout(stdscr, timeoutMs < 0 ? -1 : timeoutMs);
        wint_t wc = 0;
        errno = 0;
        int r = wget_wch(stdscr, &wc);
        if (r == ERR && gStopAsked) {
            stopJob(false);
            return Event{EventKind::Wake};
        }
        if (r == ERR)
            return waitFailed(timeoutMs);
        failures_ = 0;
        // Raw mode hands the terminal's suspend character over as a key; it
        // suspends here, whatever the program is doing, a modal loop or a
        // download included.
        if (r != KEY_CODE_YES && wc == 0x1A) {
            if (!gStopIgnored)
                stopJob(true);
            return Event{EventKind::Wake};
        }
        if (r == KEY_CODE_YES) {
            switch (int(wc)) {
            case KEY_RESIZE:
                redrawAll_ = true;
                {
                    Event e;
                    e.kind = EventKind::Resize;
                    size(e.x, e.y);
                    return e;
                }
            case KEY_MOUSE: return mouse();
            case kSgrMouseKey: return sgrMouse();
            default: return decodeKeyCode(int(wc));
            }
        }
        return decodeChar(wc);
    }

    // The cells of row y that differ from what the terminal shows, each
    // run of them after one cursor move.
    void drawRow(const Screen& s, int y, int cols, int trows)
    {
        const bool unicode = caps().unicode;
        Cell* shown = onTerminal_.data() + size_t(y) * size_t(cols);
        // Writing the far corner would scroll a terminal that wraps at once.
        int last = cols;
        if (y == trows - 1 && cols == termCols_ && autoMargin_ && !lateWrap_)
            last = cols - 1;
        for (int x = 0; x < last; x++) {
            const Cell& c = s.at(x, y);
            if (c == shown[x])
                continue;
            shown[x] = c;
            moveTo(x, y);
            setStyle(c.style);
            appendUtf8(frame_, shownGlyph(c.ch, unicode));
            if (++curX_ >= termCols_)
                curX_ = curY_ = -1;  // where a wrap leaves it is the terminal's own
        }
    }

    void moveTo(int x, int y)
    {
        if (x == curX_ && y == curY_)
            return;
        appendCap(tiparm(seq_.cup, y, x));
        curX_ = x;
        curY_ = y;
    }

    // Attributes are turned off only all at once; colours change alone.
    void setStyle(const Style& st)
    {
        uint8_t attr = st.attr & (AttrBold | AttrReverse | AttrUnderline | AttrDim);
        int f = -1, b = -1;
        if (caps().color) {
            f = terminalColor(st.fg, COLORS);
            b = terminalColor(st.bg, COLORS);
            if ((f >= 0 || b >= 0) && !defaultColors_) {
                if (f < 0)
                    f = COLOR_WHITE;
                if (b < 0)
                    b = COLOR_BLACK;
            }
        }
        if (styleKnown_ && attr == attr_ && f == fg_ && b == bg_)
            return;
        if (!styleKnown_ || (attr_ & ~attr)) {
            frame_ += seq_.sgr0;
            if (!styleKnown_ || fg_ >= 0 || bg_ >= 0)
                frame_ += seq_.op;
            attr_ = 0;
            fg_ = bg_ = -1;
            styleKnown_ = true;
        }
        uint8_t on = attr & ~attr_;
        if (on & AttrBold)
            frame_ += seq_.bold;
        if (on & AttrReverse)
            frame_ += seq_.rev;
        if (on & AttrUnderline)
            frame_ += seq_.smul;
        if (on & AttrDim)
            frame_ += seq_.dim;
        attr_ = attr;
        if ((f < 0 && fg_ >= 0) || (b < 0 && bg_ >= 0)) {
            frame_ += seq_.op;
            fg_ = bg_ = -1;
        }
        if (f >= 0 && f != fg_)
            appendCap(tiparm(seq_.setaf, f));
        if (b >= 0 && b != bg_)
            appendCap(tiparm(seq_.setab, b));
        fg_ = f;
        bg_ = b;
    }

    void appendCap(const char* s)
    {
        if (!s)
            return;
        if (std::strchr(s, '$'))
            appendPadded(frame_, s);
        else
            frame_ += s;
    }

    // The whole frame in one write, more only when the terminal takes
    // less at once.
    void writeFrame()
    {
        size_t done = 0;
        while (done < frame_.size()) {
            ssize_t n = ::write(gTtyFd, frame_.data() + done, frame_.size() - done);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{gTtyFd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                break;  // a hung-up terminal: the next wait ends the session
            }
        }
        frame_.clear();
    }

    // The grid holds one glyph per cell; anything the terminal would not
    // show in exactly one column is replaced so the columns stay aligned.
    static char32_t shownGlyph(char32_t ch, bool unicode)
    {
        if (ch < 0x20 || ch == 0x7F)
            return U'?';
        if (ch < 0x7F)
            return ch;
        if (!unicode)
            return U'?';
        if (ch > 0x10FFFF || wcwidth(wchar_t(ch)) != 1)
            return U'\uFFFD';
        return ch;
    }

    Event waitFailed(int timeoutMs)
    {
        // A hung-up terminal means nobody is left to type: end the session
        // with the terminal given back, since the device ends at once on
        // Quit. A signal the program handles (another start asking this
        // one to the front) only wakes the loop.
        int err = errno;
        pollfd p{gTtyFd, POLLIN, 0};
        bool hungUp = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
        if (hungUp || (timeoutMs < 0 && err != EINTR && ++failures_ > 100)) {
            end();
            return Event{EventKind::Quit};
        }
        if (timeoutMs >= 0 && err != EINTR)
            return {};
        return Event{EventKind::Wake};
    }

    Event mouseEvent(int x, int y, bool press)
    {
        Event e;
        e.kind = EventKind::Mouse;
        e.x = x;
        e.y = y;
        e.press = press;
        return e;
    }

    Event wheelEvent(int x, int y, int notches)
    {
        Event e = mouseEvent(x, y, true);
        e.wheel = notches;
        return e;
    }

    // One KEY_MOUSE may stand for several reports: when more of them (or a
    // key) were already waiting, curses reads them all and queues them,
    // and getmouse hands them out newest first. Every one is taken, oldest
    // first, so that a tap followed at once by more input keeps its press.
    Event mouse()
    {
        std::vector<MEVENT> queued;
        MEVENT me{};
        while (queued.size() < 64 && getmouse(&me) == OK)
            queued.push_back(me);
        std::deque<Event> events;
        for (auto it = queued.rbegin(); it != queued.rend(); ++it) {
            const MEVENT& m = *it;
            if (m.bstate & BUTTON4_PRESSED) {
                events.push_back(wheelEvent(m.x, m.y, -1));
            } else if (m.bstate & BUTTON5_PRESSED) {
                events.push_back(wheelEvent(m.x, m.y, 1));
            } else if (m.bstate & BUTTON1_PRESSED) {
                events.push_back(mouseEvent(m.x, m.y, true));
            } else if (m.bstate & BUTTON1_RELEASED) {
                events.push_back(mouseEvent(m.x, m.y, false));
            } else if (m.bstate & BUTTON1_CLICKED) {
                events.push_back(mouseEvent(m.x, m.y, true));
                events.push_back(mouseEvent(m.x, m.y, false));
            }
        }
        if (events.empty())
            return {};
        Event first = events.front();
        events.pop_front();
        pending_.insert(pending_.begin(), events.begin(), events.end());
        return first;
    }

    // The rest of "\033[<b;x;yM" (press) or "...m" (release), read by hand
    // when curses does not decode this encoding.
    Event sgrMouse()
    {
        std::string body;
        int final = 0;
        wtimeout(stdscr, 50);
        while (body.size() < 24) {
            int c = wgetch(stdscr);
            if (c == ERR)
                break;
            if (c == 'M' || c == 'm') {
                final = c;
                break;
            }
            body += char(c);
        }
        int b = 0, x = 0, y = 0;
        if (!final || std::sscanf(body.c_str(), "%d;%d;%d", &b, &x, &y) != 3 || x < 1 || y < 1)
            return {};
        // The left button and the wheel (64 up, 65 down) with any
        // modifiers (4, 8, 16); motion (32) and other buttons are nothing.
        b &= ~(4 | 8 | 16);
        if (b == 64 || b == 65)
            return final == 'M' ? wheelEvent(x - 1, y - 1, b == 64 ? -1 : 1) : Event{};
        if (b != 0)
            return {};
        return mouseEvent(x - 1, y - 1, final == 'M');
    }

    SCREEN* scr_;
    FILE* own_;
    bool redrawAll_ = true;
    bool defaultColors_ = true;
    int shownCols_ = -1, shownRows_ = -1;
    int termCols_ = -1, termRows_ = -1;
    // What the terminal shows, and where its cursor and pen are (-1 and
    // !styleKnown_ when only the terminal knows).
    std::vector<Cell> onTerminal_;
    std::string frame_;
    int curX_ = -1, curY_ = -1;
    int cursorVisible_ = 0;
    bool styleKnown_ = false;
    uint8_t attr_ = 0;
    int fg_ = -1, bg_ = -1;
    bool autoMargin_ = false, lateWrap_ = false;
    struct Sequences {
        const char* cup = "";
        const char* setaf = "";
        const char* setab = "";
        std::string sgr0, op, bold, rev, smul, dim, civis, cnorm, clear;
    } seq_;
    int failures_ = 0;  // waits in a row that failed for no known reason
    bool suspended_ = false;
    Screen* shown_ = nullptr;  // the grid last presented, shown again after a stop
    std::deque<Event> pending_;

    friend std::unique_ptr<Backend> dev::makeTerminalBackend();
};

bool TerminalBackend::gSgrFallback = false;

void endAtExit() { TerminalBackend::end(); }

}  // namespace

std::unique_ptr<Backend> makeTerminalBackend()
{
    if (gActive)
        return nullptr;  // one terminal per process
    FILE* in = stdin;
    FILE* out = stdout;
    FILE* own = nullptr;
    // The terminal may be elsewhere than standard output, which a caller
    // may have sent to a file.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        own = fdopen(fd, "r+");
        if (!own) {
            close(fd);
            return nullptr;
        }
        in = out = own;
    }
    gTtyFd = fileno(out);
    if (tcgetattr(gTtyFd, &gSavedModes) != 0) {
        if (own)
            std::fclose(own);
        return nullptr;
    }

    // Only the character set follows the user's locale: the device's
    // numbers and dates keep the handheld's own formats.
    std::setlocale(LC_CTYPE, "");

    // Before curses starts, so it leaves these signals to us.
    installHandlers();
    SCREEN* scr = newterm(nullptr, out, in);
    if (!scr) {
        uninstallHandlers();
        tcsetattr(gTtyFd, TCSANOW, &gSavedModes);
        if (own)
            std::fclose(own);
        return nullptr;
    }
    set_term(scr);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    // Long enough that a busy machine still reads a key's escape sequence
    // whole, short enough that Esc alone feels immediate.
    set_escdelay(50);
    curs_set(0);

    // Raw mode delivers Ctrl+Q and Ctrl+A as keys; Ctrl+C alone is kept as
    // the interrupt, whose handler gives the terminal back. Ctrl+Z comes as
    // a key too, so that the stop happens outside any signal handler.
    struct termios modes;
    if (tcgetattr(gTtyFd, &modes) == 0) {
        modes.c_lflag |= ISIG;
        modes.c_cc[VINTR] = 3;
        modes.c_cc[VQUIT] = _POSIX_VDISABLE;
        modes.c_cc[VSUSP] = _POSIX_VDISABLE;
        tcsetattr(gTtyFd, TCSANOW, &modes);
        def_prog_mode();
    }

    const char* noColor = std::getenv("NO_COLOR");
    caps().color = has_colors() && !(noColor && *noColor);
    const char* codeset = nl_langinfo(CODESET);
    caps().unicode = codeset && std::strcmp(codeset, "UTF-8") == 0;

    auto b = std::unique_ptr<TerminalBackend>(new TerminalBackend(scr, own));
    if (caps().color) {
        start_color();
        b->defaultColors_ = use_default_colors() == OK;
    }
    // The frames are composed here from the terminal's own sequences and
    // written whole; curses keeps the modes, the keys and the way out.
    leaveok(stdscr, TRUE);
    auto seq = capabilityText;
    TerminalBackend::Sequences& q = b->seq_;
    q.cup = capability("cup");
    const char* setaf = capability("setaf");
    const char* setab = capability("setab");
    if (!setaf || !setab)
        caps().color = false;
    q.setaf = setaf ? setaf : "";
    q.setab = setab ? setab : "";
    q.sgr0 = seq("sgr0");
    q.op = caps().color ? seq("op") : "";
    q.bold = seq("bold");
    q.rev = seq("rev");
    q.smul = seq("smul");
    q.dim = seq("dim");
    q.civis = seq("civis");
    q.cnorm = seq("cnorm");
    q.clear = seq("clear");
    if (q.clear.empty()) {
        const char* home = tiparm(q.cup, 0, 0);
        q.clear = std::string(home ? home : "") + seq("ed");
    }
    b->autoMargin_ = tigetflag("am") > 0;
    b->lateWrap_ = tigetflag("xenl") > 0;

    // Left button presses and releases only, each on its own: a tap is a
    // press and a release, and header drags need both ends. No click
    // events asked for, so curses never merges taps that come together
    // into one click (or a double click, which would lose a tap).
    mouseinterval(0);
    bool mouseOn = mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr) != 0;
    const char* kmous = capability("kmous");
    if (kmous && std::strcmp(kmous, "\033[<") != 0 && key_defined("\033[<") == 0) {
        define_key("\033[<", kSgrMouseKey);
        std::fputs("\033[?1000h\033[?1006h", out);
        std::fflush(out);
        TerminalBackend::gSgrFallback = true;
        mouseOn = true;
    }
    for (const AltKey& k : kAltKeys)
        if (key_defined(k.seq) == 0)
            define_key(k.seq, k.code);

    gLeaveLen = 0;
    if (mouseOn)
        appendLeave("\033[?1006l\033[?1000l\033[?1002l\033[?1003l");
    appendLeave(capability("sgr0"));
    appendLeave(capability("cnorm"));
    appendLeave(capability("rmkx"));
    appendLeave(capability("rmcup"));

    gActive = 1;
    static bool atExitSet = false;
    if (!atExitSet) {
        std::atexit(endAtExit);
        atExitSet = true;
    }
    return b;
}

}  // namespace dev

// The terminal descriptions' own calls; last in the file, as the header
// defines every capability's name (lines, columns, ...) as a macro.
#include <term.h>

namespace dev {

namespace {
std::string* gPaddedOut = nullptr;
int putPaddedChar(int c)
{
    gPaddedOut->push_back(char(c));
    return c;
}
}  // namespace

void appendPadded(std::string& out, const char* s)
{
    gPaddedOut = &out;
    tputs(s, 1, putPaddedChar);
    gPaddedOut = nullptr;
}

bool terminalCanShowScreen(std::string& why)
{
    int fd = STDOUT_FILENO;
    int own = -1;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        own = fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            why =
                "no terminal to show the screen on: standard input and output are not a terminal, and there "
                "is no controlling terminal";
            return false;
        }
    }
    const char* term = std::getenv("TERM");
    std::string type = term ? term : "";
    bool ok = false;
    int err = 0;
    if (type.empty()) {
        why =
            "TERM is not set, so the screen cannot be drawn; set it to the terminal's type (xterm-256color, "
            "screen, ...)";
    } else if (setupterm(type.c_str(), fd, &err) != OK) {
        why = err == -1 ? "no terminal descriptions (terminfo) are installed, so the screen cannot be drawn"
                        : "the terminal type \"" + type +
                              "\" is not known here, so the screen cannot be drawn; set TERM to a type it knows, "
                              "for example TERM=xterm-256color (toe -a lists them)";
    } else {
        const char* cup = tigetstr(const_cast<char*>("cup"));
        bool hardcopy = tigetflag(const_cast<char*>("hc")) > 0;
        if (hardcopy || !cup || cup == reinterpret_cast<const char*>(-1))
            why = "the terminal \"" + type +
                  "\" cannot move the cursor, which the full screen needs; run zeb in a terminal such as "
                  "xterm, tmux or the Linux console";
        else
            ok = true;
        del_curterm(cur_term);
    }
    if (own >= 0)
        close(own);
    return ok;
}

}  // namespace dev
