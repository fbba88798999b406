// The message queue: sent and posted messages, the quit message, timers on
// the monotonic clock, and the retrieval and dispatch of the message loop,
// which waits on the backend when it has nothing to do.
#include "state.h"
#include "quote_service.h"
#include "services.h"

#include <algorithm>
#include <csignal>

namespace dev {

namespace {

// onForegroundRequest only stores to it, which this type allows from a signal handler; takeMessage
// does the work later.
volatile std::sig_atomic_t foregroundRequested = 0;

}  // namespace

void onForegroundRequest() { foregroundRequested = 1; }

// One pass finds the longest overdue timer and the shortest time to one not yet due; wait stays -1
// when there is none of the latter. At now 100, with timers due at 90, 95 and 130, due is the one
// at 90 and wait is 30.
static bool nextTimer(int64_t now, Timer*& due, int64_t& wait)
{
    due = nullptr;
    wait = -1;
    for (Timer& t : st().timers) {
        if (t.due <= now) {
            if (!due || t.due < due->due)
                due = &t;
        } else if (wait < 0 || t.due - now < wait) {
            wait = t.due - now;
        }
    }
    return due != nullptr;
}

// Posted messages come first, then due timers, then paints. Quit is left to the callers, so it
// comes after all three.
static bool takeMessage(MSG* msg, bool remove)
{
    State& s = st();
    while (!s.queue.empty()) {
        MSG m = s.queue.front();
        // The window may have died since the post; its messages are dropped even on a peek.
        if (m.hwnd && !isLive(m.hwnd)) {
            s.queue.pop_front();
            continue;
        }
        if (remove)
            s.queue.pop_front();
        *msg = m;
        if (m.message == WM_KEYDOWN || m.message == WM_CHAR)
            s.keyMods = keyMods(m.lParam);
        return true;
    }
    // Cleared before the work, so a request arriving meanwhile is kept for the next call.
    if (foregroundRequested) {
        foregroundRequested = 0;
        takeForegroundRequests();
        if (HWND m = mainWindow()) {
            bringToTop(m);
            backend().note("foreground", "");
        }
    }
    int64_t now = clockTicks();
    Timer* t;
    int64_t wait;
    if (nextTimer(now, t, wait)) {
        *msg = MSG{t->hwnd, WM_TIMER, t->id, LPARAM(t->proc), GetTickCount(), s.lastTap};
        // Counted from now, not from the old due time, so missed ticks merge: interval 50, due at
        // 100, taken at 260 gives one message, and the next is due at 310.
        if (remove)
            t->due = now + t->interval;
        return true;
    }
    for (HWND w : s.topLevel)
        if (isLive(w) && w->needsPaint) {
            *msg = MSG{w, WM_PAINT, 0, 0, GetTickCount(), s.lastTap};
            // Cleared at retrieval, so a repaint asked for while this one is handled gives another
            // WM_PAINT.
            if (remove)
                w->needsPaint = false;
            return true;
        }
    return false;
}

}  // namespace dev

using namespace dev;

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return callProc(hwnd, message, wParam, lParam);
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hwnd && !isLive(hwnd))
        return FALSE;
    MSG m{hwnd, message, wParam, lParam, GetTickCount(), st().lastTap};
    st().queue.push_back(m);
    return TRUE;
}

// A second call before the quit is retrieved just replaces the exit code.
void PostQuitMessage(int exitCode)
{
    st().quitPending = true;
    st().quitCode = exitCode;
}

BOOL GetMessageW(LPMSG msg, HWND, UINT, UINT)
{
    State& s = st();
    for (;;) {
        if (takeMessage(msg, true))
            return TRUE;
        if (s.quitPending) {
            s.quitPending = false;
            *msg = MSG{nullptr, WM_QUIT, WPARAM(s.quitCode), 0, GetTickCount(), s.lastTap};
            return FALSE;
        }
        // Idle: the start is over, and what it wrote to the hive is saved.
        endHeldRegistrySaves();
        if (showWaitingNotices() || showWantedKeyList())
            continue;
        present();
        Timer* t;
        int64_t wait;
        nextTimer(clockTicks(), t, wait);
        int timeout = backend().virtualClock() ? -1 : int(std::min<int64_t>(wait, 1 << 30));
        // The bundled service starts once the terminal has had a moment to
        // show the first frame, so that the two do not share the cores for
        // it; a request before then starts it at once.
        bool spawnAfter = quoteServiceWanted() && !backend().virtualClock();
        // So does the copy of a large hive's text into memory of our own.
        bool copyAfter = registryTextMapped() && !backend().virtualClock();
        if (spawnAfter || copyAfter)
            timeout = timeout < 0 ? kQuoteServiceDelayMs : std::min(timeout, kQuoteServiceDelayMs);
        if (!copyAfter)
            copyRegistryText();
        if (!spawnAfter)
            spawnWantedQuoteService();
        // An open box's answer is read before the backend is waited on.
        Event e;
        if (!takeBoxAnswer(e))
            e = backend().wait(timeout);
        if (copyAfter)
            copyRegistryText();
        if (spawnAfter)
            spawnWantedQuoteService();
        deliver(e);
    }
}

BOOL PeekMessageW(LPMSG msg, HWND, UINT, UINT, UINT remove)
{
    if (takeMessage(msg, (remove & PM_REMOVE) != 0))
        return TRUE;
    // Returns TRUE for WM_QUIT, unlike GetMessageW, so the caller must look at the message itself.
    if (st().quitPending) {
        *msg = MSG{nullptr, WM_QUIT, WPARAM(st().quitCode), 0, GetTickCount(), st().lastTap};
        if (remove & PM_REMOVE)
            st().quitPending = false;
        return TRUE;
    }
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg)
        return 0;
    // takeMessage passes the timer's proc in lParam. Tested before hwnd, as a timer without a
    // window still has its proc to call.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    return callProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// ---------------------------------------------------------------- timers

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    State& s = st();
    if (hwnd && !isLive(hwnd))
        return 0;
    // The caller's id is ignored without a window; KillTimer needs the one returned here.
    if (!hwnd)
        id = s.nextTimerId++;
    // The floor of 10 matters: a timer with interval 0 would be due at every look, and paints
    // would never be reached.
    int64_t due = clockTicks() + std::max<UINT>(elapseMs, 10);
    for (Timer& t : s.timers)
        if (t.hwnd == hwnd && t.id == id) {
            t.interval = std::max<UINT>(elapseMs, 10);
            t.due = due;
            t.proc = proc;
            return hwnd ? 1 : id;
        }
    s.timers.push_back(Timer{hwnd, id, std::max<UINT>(elapseMs, 10), due, proc});
    return hwnd ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    auto& t = st().timers;
    auto it = std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd && x.id == id; });
    // Read before the erase, which invalidates it.
    bool found = it != t.end();
    t.erase(it, t.end());
    return found ? TRUE : FALSE;
}
