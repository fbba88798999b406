// Windows, window classes, the message queue, timers on the monotonic clock,
// focus and capture, input routing from the backend, modal loops and the
// composition of every window into the screen.
#include "core.h"
#include "quote_service.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <deque>
#include <unordered_set>

namespace dev {

namespace {

// A null hwnd marks a thread timer, whose id SetTimer() chose. Without a proc, the expiry reaches
// the window procedure as an ordinary WM_TIMER.
struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    // In clockTicks() milliseconds, not wall time, so setting the wall clock neither fires nor
    // delays a timer.
    int64_t due;
    TIMERPROC proc;
};

struct State {
    std::vector<std::unique_ptr<WindowClass>> classes;
    // The authority on which handles exist. isLive() looks the pointer value up here without
    // dereferencing it, so a handle whose window was already deleted can still be tested.
    std::unordered_set<HWND> live;
    std::vector<HWND> topLevel;  // bottom to top
    // Posted messages only. Timer expiries, paint requests and the quit message are made up by
    // takeMessage() and its callers when this is empty.
    std::deque<MSG> queue;
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 1;
    bool quitPending = false;
    int quitCode = 0;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    // The first top-level window of a class that is not built in. destroyTree() leaves the handle
    // here, so reads go through isLive(), and CreateWindowExW() replaces it once the old one is
    // dead.
    HWND main = nullptr;
    POINT lastTap{100, 13};
    // A key clears this, which makes GetCursorPos() fail, while messages go on carrying lastTap as
    // their point.
    bool lastTapValid = false;
    // Set by invalidate() and consumed by present(). There are no partial updates: one flag stands
    // for the whole screen.
    bool dirty = true;
    int modalDepth = 0;
    uint8_t keyMods = 0;  // modifiers of the key message retrieved last
    Screen screen;
    std::unique_ptr<Backend> backend;
    std::u16string navNote;  // shown while the device waits on the network
    int navNoteCol = -1;     // where it starts on the screen, -1 when not shown
};

// A function-local static is built on first use, so the state exists even for a caller that runs
// during static initialisation.
State& st()
{
    static State s;
    return s;
}

// sig_atomic_t can be written from a signal handler, so the request is just a flag here.
// takeMessage() does the real work later, on the normal path of the message loop.
volatile std::sig_atomic_t foregroundRequested = 0;

// Folds ASCII letters only: "Static" matches "STATIC" because 'a' (97) becomes 'A' (65), while an
// accented letter must match exactly.
bool iequal(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// A class given by atom instead of by string yields an empty name. registerClass() refuses empty
// names, so a lookup with one finds nothing.
std::u16string_view nameOf(LPCWSTR s)
{
    if (!s || IS_INTRESOURCE(s))
        return {};
    return std::u16string_view(s);
}

class NullBackend : public Backend {
public:
    // Without a real backend the first wait in GetMessageW() yields Quit, and deliver() then ends
    // the process with code 0 instead of blocking for input that cannot come.
    Event wait(int) override { return Event{EventKind::Quit}; }
};

}  // namespace

// ---------------------------------------------------------------- backend

Backend& backend()
{
    if (!st().backend)
        st().backend = std::make_unique<NullBackend>();
    return *st().backend;
}

// Takes ownership; a null pointer makes backend() fall back to NullBackend. The screen is resized
// directly, without the gaps and WM_SETTINGCHANGE that resizeScreen() gives to open windows.
void setBackend(std::unique_ptr<Backend> b)
{
    st().backend = std::move(b);
    // Starting values, which stand if size() leaves its arguments alone.
    int cols = 80, rows = 24;
    backend().size(cols, rows);
    st().screen.resize(cols, rows);
    st().dirty = true;
}

Screen& screen() { return st().screen; }

// ---------------------------------------------------------------- clock

namespace {
// Milliseconds since 1970 with the zone offset already added, so the number reads as local time
// when it is split as if it were UTC. In a zone two hours ahead, tm_gmtoff is 7200 and 7,200,000
// ms are added.
int64_t realLocalNow()
{
    using namespace std::chrono;
    int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    time_t t = time_t(ms / 1000);
    struct tm lt;
    localtime_r(&t, &lt);
    return ms + int64_t(lt.tm_gmtoff) * 1000;
}

int64_t realTicks()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The wall clock (local time, which may be stepped) and the monotonic clock
// that timers run on, which never goes back. The virtual ones start at the
// real wall time and at tick 0.
struct Clock {
    bool wallSet = false;
    int64_t virtualNow = 0;
    int64_t virtualTicks = 0;
    // Captured when clk() first builds the Clock. clockStart() returns it as the zero point of
    // GetTickCount() on the real clock.
    int64_t realStart = realTicks();
};
Clock& clk()
{
    static Clock c;
    return c;
}

// Reads the real time once, on first use, and then stays still until clockAdvance() or clockSet()
// moves it. Returns a reference so that both can write through it.
int64_t& virtualWall()
{
    Clock& c = clk();
    if (!c.wallSet) {
        c.virtualNow = realLocalNow();
        c.wallSet = true;
    }
    return c.virtualNow;
}
}  // namespace

int64_t clockNow() { return backend().virtualClock() ? virtualWall() : realLocalNow(); }

int64_t clockTicks() { return backend().virtualClock() ? clk().virtualTicks : realTicks(); }

// A negative step moves the wall clock back but leaves the ticks where they are. After +500 and
// -200 the wall has moved 300 ms and the ticks 500.
void clockAdvance(int64_t ms)
{
    virtualWall() += ms;
    clk().virtualTicks += std::max<int64_t>(ms, 0);
}

// Moves only the virtual wall clock. Going through virtualWall() also marks it as set, so the next
// read does not replace the value with the real time.
void clockSet(int64_t localEpochMs)
{
    virtualWall() = localEpochMs;
}

int64_t clockStart() { return backend().virtualClock() ? 0 : clk().realStart; }

// Expects milliseconds that already include the zone offset, hence gmtime_r: localtime_r would add
// the offset a second time. For example, 1500 becomes 1 January 1970, 00:00:01 and 500 ms.
SYSTEMTIME toSystemTime(int64_t ms)
{
    time_t t = time_t(ms / 1000);
    struct tm g;
    gmtime_r(&t, &g);
    SYSTEMTIME s{};
    s.wYear = WORD(g.tm_year + 1900);
    s.wMonth = WORD(g.tm_mon + 1);
    s.wDayOfWeek = WORD(g.tm_wday);
    s.wDay = WORD(g.tm_mday);
    s.wHour = WORD(g.tm_hour);
    s.wMinute = WORD(g.tm_min);
    s.wSecond = WORD(g.tm_sec);
    s.wMilliseconds = WORD(ms % 1000);
    return s;
}

Config& config()
{
    static Config c;
    return c;
}

// ---------------------------------------------------------------- classes

WindowClass* findClass(std::u16string_view name)
{
    // Each class has its own heap block, so the pointer returned stays good while the vector
    // grows. Windows keep it in cls for their whole life, and no class is ever removed.
    for (auto& c : st().classes)
        if (iequal(c->name, name))
            return c.get();
    return nullptr;
}

// Stores a copy, so the caller's structure may go away. An empty name or one already taken,
// compared without regard to ASCII case, gives 0. The first class gets atom 0xC001.
ATOM registerClass(const WindowClass& cls)
{
    if (cls.name.empty() || findClass(cls.name))
        return 0;
    st().classes.push_back(std::make_unique<WindowClass>(cls));
    return ATOM(st().classes.size() + 0xC000);
}

// ---------------------------------------------------------------- windows

bool isLive(HWND hwnd) { return hwnd && st().live.count(hwnd) != 0; }

const std::vector<HWND>& topLevelWindows() { return st().topLevel; }

HWND mainWindow() { return isLive(st().main) ? st().main : nullptr; }

// Moves a top-level window to the end of topLevel, which is the top of the stack. Child windows
// are ignored, since their order lies in their parent's children.
void bringToTop(HWND hwnd)
{
    if (!isLive(hwnd) || hwnd->parent)
        return;
    auto& t = st().topLevel;
    auto it = std::find(t.begin(), t.end(), hwnd);
    if (it != t.end()) {
        t.erase(it);
        t.push_back(hwnd);
    }
    // The windows it owns (its dialogs, its menu bar) stay above it, in
    // their order: a window brought forward under its own open dialog
    // would hide the dialog.
    std::vector<HWND> owned;
    // Collected first, because the recursive calls reorder the very vector being walked. With A
    // owning D1 and D2, [A, D1, D2, B] becomes [D1, D2, B, A] and then [B, A, D1, D2].
    for (HWND w : t)
        if (w->owner == hwnd && isLive(w))
            owned.push_back(w);
    for (HWND w : owned)
        bringToTop(w);
    invalidate();
}

// The gate to window procedures: a dead handle gets 0 and no call. Calls nest, and a procedure may
// destroy its own window, so the struct must outlive the outermost call still using it.
LRESULT callProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!isLive(hwnd) || !hwnd->proc)
        return 0;
    // busy counts the calls in progress on this window. destroyTree() deletes the struct itself
    // only when the count is zero; otherwise the last call to return here does it.
    hwnd->busy++;
    LRESULT r = hwnd->proc(hwnd, msg, wParam, lParam);
    if (--hwnd->busy == 0 && hwnd->destroyed)
        delete hwnd;
    return r;
}

// Adds up the positions along the parent chain. A child at (10, 20) in a window at (0, 30) starts
// at (10, 50). Owners are not followed, since an owned window's rect is already in screen pixels.
POINT clientOriginPx(HWND hwnd)
{
    POINT p{0, 0};
    for (HWND w = hwnd; w; w = w->parent) {
        p.x += w->rect.left;
        p.y += w->rect.top;
    }
    return p;
}

// Converts both edges from absolute pixels instead of converting the size. Two windows that share
// a pixel edge therefore share a cell edge too, with no gap or overlap between them.
CellRect windowCells(HWND hwnd)
{
    POINT o = clientOriginPx(hwnd);
    int x0 = pxToCol(o.x), y0 = pxToRow(o.y);
    int x1 = pxToCol(o.x + (hwnd->rect.right - hwnd->rect.left));
    int y1 = pxToRow(o.y + (hwnd->rect.bottom - hwnd->rect.top));
    return {x0, y0, x1 - x0, y1 - y0};
}

void invalidate() { st().dirty = true; }

HWND focusWindow() { return isLive(st().focus) ? st().focus : nullptr; }

void setFocusWindow(HWND hwnd)
{
    State& s = st();
    if (hwnd && !isLive(hwnd))
        return;
    HWND old = isLive(s.focus) ? s.focus : nullptr;
    if (old == hwnd)
        return;
    // Set before either message goes out, so that a WM_KILLFOCUS handler that asks for the focus
    // sees the new window.
    s.focus = hwnd;
    if (old)
        callProc(old, WM_KILLFOCUS, WPARAM(hwnd), 0);
    // The WM_KILLFOCUS handler may have moved the focus again or destroyed hwnd, which clears
    // s.focus. In both cases WM_SETFOCUS would go to the wrong window.
    if (hwnd && s.focus == hwnd)
        callProc(hwnd, WM_SETFOCUS, WPARAM(old), 0);
    invalidate();
}

// Accepts null to release the capture. The handle is not checked here; captureWindow() filters out
// a dead one.
void setCapture(HWND hwnd) { st().capture = hwnd; }
HWND captureWindow() { return isLive(st().capture) ? st().capture : nullptr; }
POINT lastTapPx() { return st().lastTap; }
int modalDepth() { return st().modalDepth; }

static HWND topLevelOf(HWND hwnd)
{
    while (hwnd && hwnd->parent)
        hwnd = hwnd->parent;
    return hwnd;
}

// Expects a top-level window or null. With null the old window is deactivated and the focus is
// left as it is.
static void setActive(HWND hwnd)
{
    State& s = st();
    HWND old = isLive(s.active) ? s.active : nullptr;
    if (old == hwnd)
        return;
    s.active = hwnd;
    if (old)
        callProc(old, WM_ACTIVATE, WA_INACTIVE, LPARAM(hwnd));
    if (hwnd && isLive(hwnd)) {
        callProc(hwnd, WM_ACTIVATE, WA_ACTIVE, LPARAM(old));
        // The activation handler may already have put the focus inside hwnd, and that choice is
        // kept. Otherwise the focus returns to the control SetFocus() last recorded, if it is
        // alive and still in this window, or else to the window itself.
        HWND f = focusWindow();
        if (!f || topLevelOf(f) != hwnd)
            setFocusWindow(isLive(hwnd->lastFocus) && topLevelOf(hwnd->lastFocus) == hwnd ? hwnd->lastFocus : hwnd);
    }
    invalidate();
}

// Null arguments match anything. The title must be equal in full, the class name only up to ASCII
// case. The search runs from the bottom of the stack, so of several matches the lowest is
// returned.
HWND findLocalWindow(LPCWSTR className, LPCWSTR title)
{
    for (HWND w : st().topLevel) {
        if (!isLive(w))
            continue;
        if (className && !IS_INTRESOURCE(className) && !iequal(w->cls->name, className))
            continue;
        if (title && w->text != std::u16string_view(title))
            continue;
        return w;
    }
    return nullptr;
}

void onForegroundRequest() { foregroundRequested = 1; }

// Tears down a window with everything it owns and contains. The window stays live through
// WM_DESTROY and the destruction of its children, so handlers can still query it, and is taken out
// of the shared state afterwards.
static void destroyTree(HWND hwnd)
{
    State& s = st();
    if (!isLive(hwnd) || hwnd->destroyed)
        return;
    // Makes a second DestroyWindow() from inside the WM_DESTROY handler return early. The extra
    // busy count below keeps nested callProc() calls from deleting the struct while this function
    // still uses it.
    hwnd->destroyed = true;
    hwnd->busy++;
    if (hwnd->proc)
        hwnd->proc(hwnd, WM_DESTROY, 0, 0);
    // Owned top-level windows go with their owner.
    std::vector<HWND> owned;
    // Copied before destroying, as each destroyed window removes itself from topLevel. The copy of
    // the children serves the same purpose.
    for (HWND w : s.topLevel)
        if (w->owner == hwnd && isLive(w))
            owned.push_back(w);
    for (HWND w : owned)
        destroyTree(w);
    std::vector<HWND> kids = hwnd->children;
    for (HWND c : kids)
        destroyTree(c);
    if (hwnd->parent && isLive(hwnd->parent)) {
        auto& pc = hwnd->parent->children;
        pc.erase(std::remove(pc.begin(), pc.end(), hwnd), pc.end());
    }
    s.topLevel.erase(std::remove(s.topLevel.begin(), s.topLevel.end(), hwnd), s.topLevel.end());
    // Timers and queued messages go with the window, so neither is left behind holding a handle to
    // deleted memory.
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                   s.timers.end());
    for (auto it = s.queue.begin(); it != s.queue.end();)
        it = it->hwnd == hwnd ? s.queue.erase(it) : it + 1;
    // From here on isLive() is false, so the focus and activation changes below send nothing more
    // to this window.
    s.live.erase(hwnd);
    if (s.capture == hwnd)
        s.capture = nullptr;
    bool wasFocus = s.focus == hwnd;
    if (wasFocus)
        s.focus = nullptr;
    if (s.active == hwnd) {
        // Cleared before a successor is chosen. setActive() does not look at enabled, so an owner
        // that runModalLoop() still holds disabled can take over at once.
        s.active = nullptr;
        // The next window down becomes active: the owner if it is there.
        HWND next = isLive(hwnd->owner) ? hwnd->owner : nullptr;
        // Without a live owner, the topmost visible window that may appear in the navigation bar
        // takes over. Menu bars and the like are passed by through navBarSkip.
        if (!next)
            for (auto it = s.topLevel.rbegin(); it != s.topLevel.rend(); ++it)
                if (isLive(*it) && (*it)->visible && !(*it)->navBarSkip) {
                    next = *it;
                    break;
                }
        if (next)
            setActive(next);
    } else if (wasFocus && isLive(s.active)) {
        setFocusWindow(s.active);
    }
    // The control is freed now even when the struct has to wait for outer calls to return. Code
    // that may destroy its own window must not touch its control afterwards.
    hwnd->control.reset();
    invalidate();
    if (--hwnd->busy == 0)
        delete hwnd;
}

}  // namespace dev

using namespace dev;

// ================================================================ API

ATOM RegisterClassW(const WNDCLASSW* wc)
{
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc)
        return 0;
    WindowClass c;
    c.name = nameOf(wc->lpszClassName);
    c.style = wc->style;
    c.proc = wc->lpfnWndProc;
    c.icon = wc->hIcon;
    c.background = wc->hbrBackground;
    return registerClass(c);
}

// Builds the window, links it in, then sends WM_CREATE and WM_SIZE before activating it. Either
// handler may destroy the window, so its life is checked after each. Only an unknown class sets
// the last error.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE hInstance, LPVOID param)
{
    State& s = st();
    WindowClass* cls = findClass(nameOf(className));
    if (!cls) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (parent && !isLive(parent))
        return nullptr;
    // WS_CHILD without a parent makes a top-level window. For a top-level window the parent
    // argument becomes its owner, and the menu argument is not taken as an id.
    bool child = (style & WS_CHILD) != 0 && parent;
    int scrW = s.screen.cols() * kCellWidth, scrH = s.screen.rows() * kCellHeight;
    if (!child) {
        // The default place starts below the navigation bar, which present() paints over whatever
        // lies in those rows. Defaulting x also replaces y, and defaulting the width also replaces
        // the height.
        int top = kNavBarRows * kCellHeight;
        if (x == CW_USEDEFAULT) {
            x = 0;
            y = top;
        }
        if (width == CW_USEDEFAULT) {
            width = scrW;
            height = scrH - top;
        }
    } else {
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT)
            width = height = 0;
    }
    HWND w = new HWND__;
    w->cls = cls;
    w->proc = cls->proc;
    w->text = windowName && !IS_INTRESOURCE(windowName) ? std::u16string(windowName) : std::u16string();
    w->style = style;
    w->exStyle = exStyle;
    w->rect = RECT{x, y, x + width, y + height};
    w->instance = hInstance;
    // The style bits are read once, here. From then on visible and enabled are the state, changed
    // by ShowWindow() and EnableWindow() without touching the style.
    w->visible = (style & WS_VISIBLE) != 0;
    w->enabled = (style & WS_DISABLED) == 0;
    if (child) {
        w->parent = parent;
        w->id = int(intptr_t(menuOrId));
        // Must happen before WM_CREATE: an up-down control finds its buddy there by looking for
        // itself in the parent's children and taking the one before.
        parent->children.push_back(w);
    } else {
        w->owner = parent;
        s.topLevel.push_back(w);
        if (!isLive(s.main) && !cls->builtin)
            s.main = w;
    }
    // callProc() ignores windows that are not in this set, so WM_CREATE would never arrive if this
    // came later.
    s.live.insert(w);
    CREATESTRUCTW cs{param, hInstance, menuOrId, parent, height, width, y, x, LONG(style), windowName, className,
                     exStyle};
    LRESULT r = callProc(w, WM_CREATE, 0, LPARAM(&cs));
    if (!isLive(w))
        return nullptr;
    // The handler refused the window. It is already linked in, so it goes through the normal
    // destruction, WM_DESTROY included.
    if (r == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    callProc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    if (!isLive(w))
        return nullptr;
    // Windows of built-in classes are not activated on creation; showing them with ShowWindow()
    // does that, as runPopupWindow() does.
    if (!child && w->visible && !w->navBarSkip && !cls->builtin)
        setActive(w);
    invalidate();
    return w;
}

BOOL DestroyWindow(HWND hwnd)
{
    if (!isLive(hwnd))
        return FALSE;
    destroyTree(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return isLive(hwnd) ? TRUE : FALSE; }

// Looks at the whole parent chain: a visible control in a hidden window counts as hidden.
BOOL IsWindowVisible(HWND hwnd)
{
    for (HWND w = hwnd; w; w = w->parent)
        if (!isLive(w) || !w->visible)
            return FALSE;
    return TRUE;
}

BOOL IsWindowEnabled(HWND hwnd) { return isLive(hwnd) && hwnd->enabled ? TRUE : FALSE; }

// Returns whether the window was disabled before, not whether the call succeeded. WM_ENABLE is
// sent only on a real change, so enabling twice notifies once.
BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    if (!isLive(hwnd))
        return FALSE;
    BOOL wasDisabled = hwnd->enabled ? FALSE : TRUE;
    bool en = enable != FALSE;
    if (hwnd->enabled != en) {
        hwnd->enabled = en;
        callProc(hwnd, WM_ENABLE, WPARAM(en), 0);
        invalidate();
    }
    return wasDisabled;
}


HWND GetForegroundWindow() { return isLive(st().active) ? st().active : nullptr; }
HWND GetActiveWindow() { return isLive(st().active) ? st().active : nullptr; }

// A child handle activates its top-level window, and null leaves no window active. Returns the
// window that was active before, or null for a dead handle.
HWND SetActiveWindow(HWND hwnd)
{
    HWND old = GetActiveWindow();
    if (hwnd && !isLive(hwnd))
        return nullptr;
    setActive(hwnd ? topLevelOf(hwnd) : nullptr);
    return old;
}

HWND GetFocus() { return focusWindow(); }

HWND SetFocus(HWND hwnd)
{
    HWND old = focusWindow();
    if (hwnd && !isLive(hwnd))
        return nullptr;
    if (hwnd) {
        HWND top = topLevelOf(hwnd);
        // Recorded before setActive(), which restores lastFocus when it brings a window forward.
        // The focus then goes straight to hwnd instead of first visiting the previous control.
        top->lastFocus = hwnd;
        if (GetActiveWindow() != top && top->enabled && !top->navBarSkip)
            setActive(top);
    }
    setFocusWindow(hwnd);
    return old;
}

// Falls back to the owner, so a dialog reports the window it was opened over although it is no
// child of it.
HWND GetParent(HWND hwnd)
{
    if (!isLive(hwnd))
        return nullptr;
    return hwnd->parent ? hwnd->parent : (isLive(hwnd->owner) ? hwnd->owner : nullptr);
}

// Searches direct children only. When ids repeat, the one created first wins.
HWND GetDlgItem(HWND dialog, int id)
{
    if (!isLive(dialog))
        return nullptr;
    for (HWND c : dialog->children)
        if (c->id == id && isLive(c))
            return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return isLive(hwnd) ? hwnd->id : 0; }

// Anything but SW_HIDE shows the window. Returns the window's own earlier flag, without regard to
// its parents. Showing activates a top-level window unless it is disabled or left out of the
// navigation bar.
BOOL ShowWindow(HWND hwnd, int show)
{
    if (!isLive(hwnd))
        return FALSE;
    BOOL was = hwnd->visible ? TRUE : FALSE;
    hwnd->visible = show != SW_HIDE;
    if (hwnd->visible && !hwnd->parent && !hwnd->navBarSkip && hwnd->enabled)
        setActive(hwnd);
    invalidate();
    return was;
}

BOOL UpdateWindow(HWND hwnd)
{
    if (!isLive(hwnd))
        return FALSE;
    if (hwnd->needsPaint)
        callProc(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL)
{
    // Windows with a control are painted by paintTree() and need no WM_PAINT. The others get the
    // flag so that the program's own paint handler runs. The rectangle is ignored because the
    // whole screen is composed anew.
    if (hwnd && isLive(hwnd) && !hwnd->control)
        hwnd->needsPaint = true;
    invalidate();
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    if (!isLive(hwnd) || !rect)
        return FALSE;
    POINT o = clientOriginPx(hwnd);
    rect->left = o.x;
    rect->top = o.y;
    rect->right = o.x + (hwnd->rect.right - hwnd->rect.left);
    rect->bottom = o.y + (hwnd->rect.bottom - hwnd->rect.top);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    if (!isLive(hwnd) || !rect)
        return FALSE;
    *rect = RECT{0, 0, hwnd->rect.right - hwnd->rect.left, hwnd->rect.bottom - hwnd->rect.top};
    return TRUE;
}

// Shared by MoveWindow() and SetWindowPos(). A part that is not asked for keeps its old value, and
// a message goes out only for what really changed: a move at the same size sends WM_MOVE alone.
static void placeWindow(HWND hwnd, int x, int y, int w, int h, bool move, bool size)
{
    RECT old = hwnd->rect;
    if (!move) {
        x = old.left;
        y = old.top;
    }
    if (!size) {
        w = old.right - old.left;
        h = old.bottom - old.top;
    }
    // Stored before the messages so that handlers read the new geometry. The WM_SIZE handler may
    // destroy the window, hence the check before WM_MOVE.
    hwnd->rect = RECT{x, y, x + w, y + h};
    invalidate();
    if (w != old.right - old.left || h != old.bottom - old.top)
        callProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w, h));
    if (isLive(hwnd) && (x != old.left || y != old.top))
        callProc(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL)
{
    if (!isLive(hwnd))
        return FALSE;
    // A top-level window's position is in screen pixels; ours too.
    placeWindow(hwnd, x, y, width - 0, height - 0, true, true);
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags)
{
    if (!isLive(hwnd))
        return FALSE;
    placeWindow(hwnd, x, y, cx, cy, !(flags & SWP_NOMOVE), !(flags & SWP_NOSIZE));
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point)
{
    if (!isLive(hwnd) || !point)
        return FALSE;
    POINT o = clientOriginPx(hwnd);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point)
{
    if (!isLive(hwnd) || !point)
        return FALSE;
    POINT o = clientOriginPx(hwnd);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point)
{
    // The position of the last tap; a keyboard-only session has none.
    if (!point || !st().lastTapValid)
        return FALSE;
    *point = st().lastTap;
    return TRUE;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text)
{
    // Goes through the window procedure so that a class can react to its text changing. Success is
    // what the handler returns, and DefWindowProcW() returns TRUE.
    return SendMessageW(hwnd, WM_SETTEXT, 0, LPARAM(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int bufferMax)
{
    if (!buffer || bufferMax <= 0)
        return 0;
    // Leaves an empty string when the window is dead or its procedure writes nothing.
    buffer[0] = 0;
    return int(SendMessageW(hwnd, WM_GETTEXT, WPARAM(bufferMax), LPARAM(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) { return int(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

LONG GetWindowLongW(HWND hwnd, int index)
{
    if (!isLive(hwnd))
        return 0;
    switch (index) {
    case GWL_STYLE: return LONG(hwnd->style);
    case GWL_EXSTYLE: return LONG(hwnd->exStyle);
    case GWL_ID: return hwnd->id;
    case GWL_USERDATA: return LONG(hwnd->userData);
    case DWL_MSGRESULT: return LONG(hwnd->msgResult);
    case DWL_USER: return LONG(hwnd->dlgUser);
    }
    return 0;
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value)
{
    if (!isLive(hwnd))
        return 0;
    LONG old = GetWindowLongW(hwnd, index);
    switch (index) {
    case GWL_STYLE: hwnd->style = DWORD(value); break;
    case GWL_EXSTYLE: hwnd->exStyle = DWORD(value); break;
    case GWL_ID: hwnd->id = value; break;
    case GWL_USERDATA: hwnd->userData = value; break;
    case DWL_MSGRESULT: hwnd->msgResult = value; break;
    case DWL_USER: hwnd->dlgUser = value; break;
    }
    invalidate();
    return old;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    if (!isLive(hwnd))
        return nullptr;
    // Clears the request before the program draws, so an InvalidateRect() made while painting asks
    // for another round instead of being lost.
    hwnd->needsPaint = false;
    if (paint) {
        *paint = PAINTSTRUCT{};
        // The device context is the window handle itself, so there is nothing to release in
        // EndPaint().
        paint->hdc = hwnd;
        GetClientRect(hwnd, &paint->rcPaint);
    }
    return hwnd;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!isLive(hwnd))
        return 0;
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT:
        hwnd->text = lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
        invalidate();
        return TRUE;
    case WM_GETTEXT: {
        LPWSTR buf = reinterpret_cast<LPWSTR>(lParam);
        int max = int(wParam);
        if (!buf || max <= 0)
            return 0;
        // One place is kept for the terminator. With room for 4 characters, "Apply" is copied as
        // "App" and 3 is returned.
        int n = std::min<int>(max - 1, int(hwnd->text.size()));
        std::copy(hwnd->text.begin(), hwnd->text.begin() + n, buf);
        buf[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(hwnd->text.size());
    case WM_PAINT:
        hwnd->needsPaint = false;
        return 0;
    case WM_MOUSEWHEEL:
        // A child that does not scroll passes the wheel to its parent.
        return hwnd->parent ? SendMessageW(hwnd->parent, message, wParam, lParam) : 0;
    }
    return 0;
}

// ---------------------------------------------------------------- messages

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return callProc(hwnd, message, wParam, lParam);
}

// A null window is allowed and posts a thread message, which a loop can read but
// DispatchMessageW() drops. The message is stamped with the last tap position, even after a key.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hwnd && !isLive(hwnd))
        return FALSE;
    MSG m{hwnd, message, wParam, lParam, GetTickCount(), st().lastTap};
    st().queue.push_back(m);
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    // A flag instead of a queued message: WM_QUIT is reported only when no posted message, due
    // timer or paint request is left.
    st().quitPending = true;
    st().quitCode = exitCode;
}

namespace dev {

// Key messages carry the character in bits 32 and up of lParam and the
// modifiers in bits 16 to 23, where the platform keeps its scan code.
static LPARAM keyLParam(char32_t ch, uint8_t mods)
{
    // The low 1 is the repeat count. A plain 'A' (0x41) gives 0x4100000001, so LPARAM has to be 64
    // bits wide.
    return LPARAM(1) | (LPARAM(mods) << 16) | (LPARAM(ch) << 32);
}
// The mask keeps 21 bits, enough for the highest code point, 0x10FFFF.
static char32_t keyChar(LPARAM l) { return char32_t((uint64_t(l) >> 32) & 0x1FFFFF); }
static uint8_t keyMods(LPARAM l) { return uint8_t((uint64_t(l) >> 16) & 0xFF); }

// The focus window comes first, then the active one. A disabled window is not filtered out here.
static HWND keyTarget()
{
    State& s = st();
    HWND f = focusWindow();
    if (!f)
        f = isLive(s.active) ? s.active : nullptr;
    if (!f)
        return nullptr;
    // The main window itself takes no keys: its first child control that
    // takes the focus (the shown list) gets them, as a tap would give it.
    if (!f->parent && !f->isDialog && !f->control) {
        for (HWND c : f->children)
            if (isLive(c) && c->visible && c->enabled && c->control && c->control->takesFocus(c))
                return c;
    }
    return f;
}

// Turns a backend key into one WM_KEYDOWN holding both the virtual key and the character.
// TranslateMessage() later makes a WM_CHAR from the character, so a key with ch 0 types nothing.
static void postKey(const Event& e)
{
    // After a key the pointer is nowhere: a row picked by keyboard has no
    // tap position, and the program falls back to the row's place.
    st().lastTapValid = false;
    UINT vk = 0;
    char32_t ch = 0;
    uint8_t mods = e.mods;
    int32_t k = e.key;
    switch (k) {
    case KeyEnter: vk = VK_RETURN; ch = U'\r'; break;
    case KeyEscape: vk = VK_ESCAPE; ch = 0x1B; break;
    case KeyTab: vk = VK_TAB; ch = U'\t'; break;
    // A terminal reports this as a key of its own, so Shift is added by hand for code that tests
    // the modifiers. It carries no character.
    case KeyBackTab: vk = VK_TAB; mods |= ModShift; break;
    case KeyBackspace: vk = VK_BACK; ch = 8; break;
    case KeyDelete: vk = VK_DELETE; break;
    case KeyInsert: vk = VK_INSERT; break;
    case KeyUp: vk = VK_UP; break;
    case KeyDown: vk = VK_DOWN; break;
    case KeyLeft: vk = VK_LEFT; break;
    case KeyRight: vk = VK_RIGHT; break;
    case KeyHome: vk = VK_HOME; break;
    case KeyEnd: vk = VK_END; break;
    case KeyPageUp: vk = VK_PRIOR; break;
    case KeyPageDown: vk = VK_NEXT; break;
    default:
        if (k >= KeyF1 && k <= KeyF12) {
            vk = UINT(VK_F1 + (k - KeyF1));
        } else if (k >= 0 && k < 0x110000) {
            char32_t c = char32_t(k);
            if (c >= U'a' && c <= U'z')
                vk = UINT(c - 32);
            else if ((c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U' ')
                vk = UINT(c);
            else
                vk = 0xE5;  // a character without a key of its own
            // Ctrl with a letter gives the control code: 'c' (0x63) and 'C' (0x43) both become 3.
            // Ctrl with anything else gives no character.
            if (mods & ModCtrl)
                ch = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ? char32_t(c & 0x1F) : 0;
            else if (mods & ModAlt)
                ch = 0;  // a mnemonic or nothing, never typed into a field
            else
                ch = c;
        }
    }
    if (!vk)
        return;
    // F10 belongs to the menu bar of the main window when no modal window is
    // open over it.
    if (vk == VK_F10 && modalDepth() == 0) {
        HWND m = mainWindow();
        HWND bar = m ? menuBarOf(m) : nullptr;
        if (bar && GetActiveWindow() == m) {
            activateMenuBar(bar, 0, false);
            return;
        }
    }
    HWND target = keyTarget();
    if (!target)
        return;
    PostMessageW(target, WM_KEYDOWN, vk, keyLParam(ch, mods));
}

// Returns the deepest visible window under a cell. Children are tried last to first because
// paintTree() draws later ones on top. Disabled windows are returned as well; the callers check
// the parent chain and drop the event.
static HWND hitTest(HWND w, int col, int row)
{
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        HWND c = *it;
        if (!isLive(c) || !c->visible)
            continue;
        if (windowCells(c).contains(col, row))
            return hitTest(c, col, row);
    }
    return w;
}

// A dialog that the mouse could not close otherwise: no caption button
// and no push button of its own.
static bool needsCloseTarget(HWND w)
{
    if (!w->isDialog || w->doneButton || (w->exStyle & WS_EX_CAPTIONOKBTN))
        return false;
    for (HWND c : w->children) {
        // The low four bits hold the button type as a number, not as flags, so they are compared
        // whole.
        DWORD kind = c->style & 0xF;
        if (isLive(c) && c->visible && c->cls && iequal(c->cls->name, u"BUTTON") &&
            (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON))
            return false;
    }
    return true;
}

static void pressCaptionButton()
{
    HWND a = GetActiveWindow();
    if (!a)
        return;
    // Tests in the same order as navBarButton(), so that the label shown and the command sent
    // agree: "[Done]" and "[ok]" send IDOK, "[x]" sends IDCANCEL. Change both together.
    if (a->doneButton || (a->exStyle & WS_EX_CAPTIONOKBTN))
        PostMessageW(a, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    else if (needsCloseTarget(a))
        PostMessageW(a, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
}

// The wheel goes where a tap would, and to nothing under a modal window;
// it moves neither the focus nor the active window.
static void postWheel(const Event& e)
{
    State& s = st();
    POINT px{colToPx(e.x), rowToPx(e.y)};
    // The backend counts downward turns as positive while the message counts them as negative, so
    // the sign flips: e.wheel 1 becomes -120 in the high word.
    WPARAM delta = MAKEWPARAM(0, WORD(SHORT(-e.wheel * WHEEL_DELTA)));
    // Screen pixels, unlike the button messages of postMouse(), which carry client pixels.
    LPARAM at = MAKELPARAM(WORD(SHORT(px.x)), WORD(SHORT(px.y)));
    if (HWND cap = captureWindow()) {
        PostMessageW(cap, WM_MOUSEWHEEL, delta, at);
        return;
    }
    for (auto it = s.topLevel.rbegin(); it != s.topLevel.rend(); ++it) {
        HWND w = *it;
        if (!isLive(w) || !w->visible || !windowCells(w).contains(e.x, e.y))
            continue;
        HWND target = hitTest(w, e.x, e.y);
        for (HWND p = target; p; p = p->parent)
            if (!p->enabled)
                return;
        PostMessageW(target, WM_MOUSEWHEEL, delta, at);
        return;
    }
}

static void postMouse(const Event& e)
{
    State& s = st();
    if (e.wheel) {
        postWheel(e);
        return;
    }
    int col = e.x, row = e.y;
    POINT px{colToPx(col), rowToPx(row)};
    UINT msg = e.press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    if (e.press) {
        // Recorded before routing, so the position is known even for a tap on the navigation bar
        // or one that a disabled window swallows.
        s.lastTap = px;
        s.lastTapValid = true;
    }
    // The capture comes before everything else, the navigation bar included. An open popup thus
    // sees taps outside itself, with coordinates that may be negative.
    if (HWND cap = captureWindow()) {
        POINT c = px;
        ScreenToClient(cap, &c);
        PostMessageW(cap, msg, 1, MAKELPARAM(WORD(SHORT(c.x)), WORD(SHORT(c.y))));
        return;
    }
    if (row < kNavBarRows) {
        if (e.press) {
            std::string b = navBarButton();
            // The target is one column wider than the label. With 80 columns "[ok]" is drawn from
            // column 76, and taps count from column 75.
            if (!b.empty() && col >= s.screen.cols() - int(b.size()) - 1)
                pressCaptionButton();
        }
        return;
    }
    for (auto it = s.topLevel.rbegin(); it != s.topLevel.rend(); ++it) {
        HWND w = *it;
        if (!isLive(w) || !w->visible || !windowCells(w).contains(col, row))
            continue;
        if (!w->enabled)
            return;  // under a modal window
        HWND target = hitTest(w, col, row);
        // A disabled control or container swallows the tap; it does not fall through to what lies
        // behind.
        for (HWND p = target; p; p = p->parent)
            if (!p->enabled)
                return;
        // Only the press activates and focuses. A release is just posted to the window under it.
        if (e.press) {
            if (!w->navBarSkip && GetActiveWindow() != w)
                setActive(w);
            if (target->control && target->control->takesFocus(target))
                SetFocus(target);
        }
        POINT c = px;
        ScreenToClient(target, &c);
        PostMessageW(target, msg, 1, MAKELPARAM(WORD(SHORT(c.x)), WORD(SHORT(c.y))));
        return;
    }
}

static void resizeScreen(int cols, int rows)
{
    State& s = st();
    cols = std::max(cols, 1);
    rows = std::max(rows, 1);
    if (cols == s.screen.cols() && rows == s.screen.rows())
        return;
    int oldW = s.screen.cols() * kCellWidth, oldH = s.screen.rows() * kCellHeight;
    for (HWND w : s.topLevel) {
        // The distances to the old right and bottom edges are noted before the size changes, as
        // they could not be worked out afterwards. A window that reached the right edge has
        // gapRight 0.
        w->gapRight = oldW - w->rect.right;
        w->gapBottom = oldH - w->rect.bottom;
    }
    s.screen.resize(cols, rows);
    invalidate();
    // The platform tells every top-level window that the screen changed;
    // windows that follow the visible desktop resize themselves.
    std::vector<HWND> tops = s.topLevel;
    for (HWND w : tops)
        if (isLive(w))
            PostMessageW(w, WM_SETTINGCHANGE, 0, 0);
}

void deliver(const Event& e)
{
    switch (e.kind) {
    case EventKind::Key: postKey(e); break;
    case EventKind::Mouse: postMouse(e); break;
    case EventKind::Resize: resizeScreen(e.x, e.y); break;
    case EventKind::Quit:
        // The outside ended the session (end of the test script, hang-up):
        // every file was written when it changed, so nothing is lost.
        backend().note("exit", "quit");
        std::_Exit(0);
    case EventKind::Wake:
    case EventKind::None: break;
    }
}

// Finds the timer that is longest overdue, or null, and the time until the nearest future one, or
// -1 if there is none. The pointer leads into the timer vector, so it must not be kept across
// SetTimer() or KillTimer().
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

// Yields the next message by rank: posted messages, then due timers, then paint requests. With
// remove false the message stays pending and comes back on the next call.
static bool takeMessage(MSG* msg, bool remove)
{
    State& s = st();
    while (!s.queue.empty()) {
        MSG m = s.queue.front();
        // Discarded even when only peeking, since a message for a dead window can never be
        // delivered.
        if (m.hwnd && !isLive(m.hwnd)) {
            s.queue.pop_front();
            continue;
        }
        if (remove)
            s.queue.pop_front();
        *msg = m;
        // Remembered for GetKeyState(), which thus answers for the key being handled, not for what
        // is held down now.
        if (m.message == WM_KEYDOWN || m.message == WM_CHAR)
            s.keyMods = keyMods(m.lParam);
        return true;
    }
    if (foregroundRequested) {
        foregroundRequested = 0;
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
        // Counted from now, not from the old due time, so missed periods collapse into one. A 100
        // ms timer served 350 ms late fires once and is next due 100 ms from now.
        if (remove)
            t->due = now + t->interval;
        return true;
    }
    // Only top-level windows are asked here. Painting comes last, so several invalidations during
    // a burst of messages cost one WM_PAINT.
    for (HWND w : s.topLevel)
        if (isLive(w) && w->needsPaint) {
            *msg = MSG{w, WM_PAINT, 0, 0, GetTickCount(), s.lastTap};
            if (remove)
                w->needsPaint = false;
            return true;
        }
    return false;
}

}  // namespace dev

// Blocks until there is a message. Input is fetched from the backend only when nothing is pending;
// deliver() turns it into posted messages, which the next round picks up. The filter arguments are
// ignored.
BOOL GetMessageW(LPMSG msg, HWND, UINT, UINT)
{
    State& s = st();
    for (;;) {
        if (takeMessage(msg, true))
            return TRUE;
        // Cleared as it is reported, so a nested loop that gets WM_QUIT must post it again for the
        // loop outside it, as runModalLoop() does.
        if (s.quitPending) {
            s.quitPending = false;
            *msg = MSG{nullptr, WM_QUIT, WPARAM(s.quitCode), 0, GetTickCount(), s.lastTap};
            return FALSE;
        }
        if (showWaitingNotices())
            continue;
        // Drawn only when about to wait, so a run of messages leads to one redraw.
        present();
        spawnWantedQuoteService();
        Timer* t;
        int64_t wait;
        nextTimer(clockTicks(), t, wait);
        // On the virtual clock no timeout is given, since real time passing would not bring a
        // timer closer. The cap keeps a distant due time within the range of int.
        Event e = backend().wait(backend().virtualClock() ? -1 : int(std::min<int64_t>(wait, 1 << 30)));
        deliver(e);
    }
}

// Never waits, draws or reads input; it reports only what is already pending. WM_QUIT comes last
// and stays pending unless PM_REMOVE is given.
BOOL PeekMessageW(LPMSG msg, HWND, UINT, UINT, UINT remove)
{
    if (takeMessage(msg, (remove & PM_REMOVE) != 0))
        return TRUE;
    if (st().quitPending) {
        *msg = MSG{nullptr, WM_QUIT, WPARAM(st().quitCode), 0, GetTickCount(), st().lastTap};
        if (remove & PM_REMOVE)
            st().quitPending = false;
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || msg->message != WM_KEYDOWN)
        return FALSE;
    char32_t ch = keyChar(msg->lParam);
    if (!ch)
        return FALSE;
    MSG c = *msg;
    c.message = WM_CHAR;
    c.wParam = WPARAM(ch);
    // Put at the front so that the character follows its own key press, ahead of keys already
    // queued. It keeps the lParam, so the modifiers travel with it.
    st().queue.push_front(c);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg)
        return 0;
    // A timer procedure is called directly and the window procedure never sees the message. This
    // is also how thread timers, which have no window, get served.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    return callProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

short GetKeyState(int vk)
{
    uint8_t m = st().keyMods;
    bool down = (vk == VK_CONTROL && (m & ModCtrl)) || (vk == VK_SHIFT && (m & ModShift)) ||
                (vk == VK_MENU && (m & ModAlt));
    // -32768 sets the high bit, which callers test for "down". Only Ctrl, Shift and Alt are known;
    // any other key reads as up.
    return down ? short(-32768) : 0;
}

int TranslateAcceleratorW(HWND hwnd, HACCEL accelerators, LPMSG msg)
{
    if (!accelerators || !msg || msg->message != WM_KEYDOWN || !isLive(hwnd))
        return 0;
    const ACCELTABLE* t = reinterpret_cast<const ACCELTABLE*>(accelerators);
    uint8_t mods = keyMods(msg->lParam);
    for (int i = 0; i < t->count; i++) {
        const ACCEL& a = t->entries[i];
        if (!(a.fVirt & FVIRTKEY) || a.key != msg->wParam)
            continue;
        bool ctrl = (mods & ModCtrl) != 0, shift = (mods & ModShift) != 0, alt = (mods & ModAlt) != 0;
        // The modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S,
        // which is left for an entry of its own.
        if (ctrl != ((a.fVirt & FCONTROL) != 0) || shift != ((a.fVirt & FSHIFT) != 0) ||
            alt != ((a.fVirt & FALT) != 0))
            continue;
        // The command goes to the window that owns the keyboard: the
        // top-level window of the control in focus, or the owner of a menu
        // bar or popup that has it.
        HWND target = topLevelOf(hwnd);
        if (target->cls && target->cls->builtin && !target->isDialog && isLive(target->owner))
            target = target->owner;
        // The 1 in the high word marks the command as coming from an accelerator. It is sent, not
        // posted, so it has been handled when this returns.
        SendMessageW(target, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- timers

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    State& s = st();
    if (hwnd && !isLive(hwnd))
        return 0;
    // Without a window the id passed in is ignored and a fresh one is handed out, which the caller
    // needs for KillTimer(). With a window, setting the same id again restarts that timer instead
    // of adding one.
    if (!hwnd)
        id = s.nextTimerId++;
    // Periods below 10 ms are raised to 10, so a timer of 0 cannot be due on every pass and starve
    // painting and input.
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
    bool found = it != t.end();
    t.erase(it, t.end());
    return found ? TRUE : FALSE;
}

DWORD GetTickCount() { return DWORD(clockTicks() - clockStart()); }

void GetLocalTime(LPSYSTEMTIME time)
{
    if (time)
        *time = toSystemTime(clockNow());
}

void GetSystemTime(LPSYSTEMTIME time)
{
    if (!time)
        return;
    int64_t local = clockNow();
    time_t t = time_t(local / 1000);
    struct tm lt;
    localtime_r(&t, &lt);
    *time = toSystemTime(local - int64_t(lt.tm_gmtoff) * 1000);
}

// ---------------------------------------------------------------- modal loops

namespace dev {

// Disables the windows underneath, runs a nested message loop until the window is gone or done()
// holds, then enables them again. done() is tested between messages, so it takes effect once the
// current handler returns.
void runModalLoop(HWND modal, HWND owner, const std::function<bool()>& done)
{
    State& s = st();
    // A modal window without an owner is modal over every window.
    std::vector<HWND> disabled;
    if (owner && isLive(owner)) {
        HWND top = topLevelOf(owner);
        // A window already disabled is not recorded, so an inner modal loop does not enable what
        // an outer one still holds disabled.
        if (top->enabled) {
            EnableWindow(top, FALSE);
            disabled.push_back(top);
        }
    } else {
        // Walks a copy, since a WM_ENABLE handler may create or destroy top-level windows and so
        // change the vector.
        for (HWND w : std::vector<HWND>(s.topLevel))
            if (w != modal && isLive(w) && w->enabled && !w->navBarSkip) {
                EnableWindow(w, FALSE);
                disabled.push_back(w);
            }
    }
    s.modalDepth++;
    MSG m;
    while (isLive(modal) && !done()) {
        if (!GetMessageW(&m, nullptr, 0, 0)) {
            // The quit was meant for the whole program. Posting it again lets each enclosing loop
            // end in turn with the same exit code.
            PostQuitMessage(int(m.wParam));
            break;
        }
        // A dialog sees the message first and may consume it; only what it leaves is translated
        // and dispatched.
        if (isLive(modal) && modal->isDialog && IsDialogMessageW(modal, &m))
            continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    s.modalDepth--;
    for (HWND w : disabled)
        if (isLive(w))
            EnableWindow(w, TRUE);
}

// The flag is taken by reference and read again before each message, so it must outlive this call
// and is what the popup's handler sets to close it.
void runPopupWindow(HWND popup, HWND owner, HWND prevFocus, HWND prevCapture, const bool& done)
{
    ShowWindow(popup, SW_SHOW);
    bringToTop(popup);
    setFocusWindow(popup);
    setCapture(popup);

    runModalLoop(popup, owner, [&] { return done; });

    if (isLive(popup))
        DestroyWindow(popup);
    // Restored after the popup is destroyed, because destroyTree() clears the capture and may move
    // the focus while it activates the next window.
    setCapture(isLive(prevCapture) ? prevCapture : nullptr);
    if (isLive(prevFocus))
        setFocusWindow(prevFocus);
    invalidate();
}

// ---------------------------------------------------------------- composition

static void paintTree(HWND w, const CellRect& clip)
{
    if (!isLive(w) || !w->visible)
        return;
    CellRect r = windowCells(w);
    // The canvas starts at the window's own corner, but drawing is cut to what its ancestors leave
    // visible, so a child cannot paint outside its parent.
    CellRect c = r.intersect(clip);
    Canvas canvas(st().screen, r.x, r.y, c);
    canvas.setSize(r.w, r.h);
    if (w->control) {
        w->control->paint(w, canvas);
    } else {
        // A window without a control is blanked, which hides the windows beneath it before its
        // children are drawn on top.
        canvas.fill(0, 0, r.w, r.h, Style{});
    }
    // A dialog's controls stay inside its frame, also on a screen too
    // small for the dialog.
    CellRect inner = w->isDialog ? c.intersect({r.x + 1, r.y + 1, r.w - 2, r.h - 2}) : c;
    std::vector<HWND> kids = w->children;
    for (HWND k : kids)
        paintTree(k, inner);
}

std::u16string navBarTitle()
{
    State& s = st();
    HWND a = isLive(s.active) ? s.active : nullptr;
    // A menu bar or other skipped window shows its owner's title, so the caption stays the same
    // while it is active.
    if (a && a->navBarSkip)
        a = isLive(a->owner) ? a->owner : nullptr;
    if (!a)
        a = mainWindow();
    if (!a)
        return {};
    return a->hasNavText ? a->navText : a->text;
}

std::string navBarButton()
{
    HWND a = GetActiveWindow();
    if (!a)
        return {};
    if (a->doneButton)
        return "[Done]";
    if (a->exStyle & WS_EX_CAPTIONOKBTN)
        return "[ok]";
    if (needsCloseTarget(a))
        return "[x]";
    return {};
}

void present()
{
    State& s = st();
    if (!s.dirty)
        return;
    // Cleared before painting, so an invalidate() made while painting leads to another pass
    // instead of being wiped out.
    s.dirty = false;
    Screen& scr = s.screen;
    scr.clear();
    scr.hideCursor();
    CellRect all{0, 0, scr.cols(), scr.rows()};
    for (HWND w : std::vector<HWND>(s.topLevel))
        paintTree(w, all);
    // The navigation bar, always on top.
    Canvas nav(scr, 0, 0, {0, 0, scr.cols(), kNavBarRows});
    Style bar{kDefaultColor, kDefaultColor, AttrReverse};
    nav.fill(0, 0, scr.cols(), kNavBarRows, bar);
    // A note of the device takes the caption button's place while it shows.
    std::u16string right = s.navNote.empty() ? fromUtf8(navBarButton()) : s.navNote;
    // One blank column separates the title from the button: with 80 columns and "[ok]" the title
    // gets 75 and the button starts at 76.
    int room = scr.cols() - (right.empty() ? 0 : int(right.size()) + 1);
    nav.text(0, 0, navBarTitle(), Style{kDefaultColor, kDefaultColor, uint8_t(AttrReverse | AttrBold)},
             std::max(0, room));
    // Worked out afresh on each draw, so onNavBarNote() answers for what the screen last showed.
    s.navNoteCol = -1;
    if (!right.empty()) {
        int col = std::max(0, scr.cols() - int(right.size()));
        nav.text(col, 0, std::u16string_view(right), bar);
        if (!s.navNote.empty())
            s.navNoteCol = col;
    }
    backend().present(scr);
}

void noteEvent(std::string_view kind, std::string_view text) { backend().note(kind, text); }

void setNavBarNote(std::u16string_view note)
{
    // The same note again causes no redraw, so callers may repeat it freely.
    if (st().navNote == note)
        return;
    st().navNote = note;
    invalidate();
}

bool onNavBarNote(int col, int row)
{
    const State& s = st();
    // The note is tested as well as its column, because after it is cleared the column stays set
    // until the next present().
    return row == 0 && s.navNoteCol >= 0 && col >= s.navNoteCol && !s.navNote.empty();
}

void registerBuiltinClasses()
{
    // A second call does nothing. registerClass() keeps the first holder of a name, so calling
    // this before the program registers its own classes reserves the built-in names.
    static bool done = false;
    if (done)
        return;
    done = true;
    registerListViewClass();
    registerEditClass();
    registerButtonClass();
    registerStaticClass();
    registerComboBoxClass();
    registerDatePickerClass();
    registerUpDownClass();
    registerDialogClass();
    registerMenuClasses();
    registerMessageBoxClass();
}
}  // namespace dev
