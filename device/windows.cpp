// Window classes and windows: creation and destruction, the tree of
// children and owned windows, placement, text and window longs, the active
// window, the keyboard focus and the mouse capture.
#include "state.h"

#include <algorithm>

namespace dev {

namespace {

// Null and integer-atom class names both become an empty view. registerClass refuses an empty
// name, so such a lookup finds nothing registered through it. The view borrows the caller's
// characters and must not outlive them.
std::u16string_view nameOf(LPCWSTR s)
{
    if (!s || IS_INTRESOURCE(s))
        return {};
    return std::u16string_view(s);
}

}  // namespace

// ---------------------------------------------------------------- classes

WindowClass* findClass(std::u16string_view name)
{
    for (auto& c : st().classes)
        if (iequal(c->name, name))
            return c.get();
    return nullptr;
}

ATOM registerClass(const WindowClass& cls)
{
    if (cls.name.empty() || findClass(cls.name))
        return 0;
    // Each class has its own heap allocation, so the WindowClass pointer a window keeps in cls
    // stays valid when this vector grows.
    st().classes.push_back(std::make_unique<WindowClass>(cls));
    // The atom comes from the count after insertion: the first class gets 0xC001, the second
    // 0xC002. Zero is left to mean failure.
    return ATOM(st().classes.size() + 0xC000);
}

// ---------------------------------------------------------------- windows

bool isLive(HWND hwnd)
{
    State& s = st();
    if (!hwnd)
        return false;
    // A one-entry cache in front of the set lookup. destroyTree must clear lastLive when it
    // removes that window, or a deleted handle would still pass here. The test compares pointer
    // values and never reads through the handle, so a stale one can be tested.
    if (hwnd == s.lastLive)
        return true;
    if (s.live.count(hwnd) == 0)
        return false;
    s.lastLive = hwnd;
    return true;
}

const std::vector<HWND>& topLevelWindows() { return st().topLevel; }

HWND mainWindow() { return isLive(st().main) ? st().main : nullptr; }

// topLevel runs from back to front, so the last entry is on top. With [A, D, B] and D owned by A,
// raising A gives [D, B, A], and the recursive call for D then gives [B, A, D].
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
    // The owned windows are collected first because each recursive call reorders the vector this
    // loop walks.
    for (HWND w : t)
        if (w->owner == hwnd && isLive(w))
            owned.push_back(w);
    for (HWND w : owned)
        bringToTop(w);
    invalidate();
}

// Runs the window procedure while holding the window's memory through busy. A handler may destroy
// its own window: destroyTree then leaves the delete to the outermost call, which does it here
// once busy returns to 0. Callers must test isLive again before touching the window afterwards.
LRESULT callProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!isLive(hwnd) || !hwnd->proc)
        return 0;
    hwnd->busy++;
    LRESULT r = hwnd->proc(hwnd, msg, wParam, lParam);
    if (--hwnd->busy == 0 && hwnd->destroyed)
        delete hwnd;
    return r;
}

// Adds up the rect offsets from the window to its top-level ancestor, since each child's rect is
// relative to its parent. Inside a dialog the scroll offset, counted in cells, is taken off as
// well; a pinned child uses pinLift instead of scrollY for the vertical part.
POINT clientOriginPx(HWND hwnd)
{
    POINT p{0, 0};
    for (HWND w = hwnd; w; w = w->parent) {
        p.x += w->rect.left;
        p.y += w->rect.top;
        if (HWND d = w->parent; d && d->isDialog) {
            p.x -= d->scrollX * kCellWidth;
            p.y -= (w->pinned ? d->pinLift : d->scrollY) * kCellHeight;
        }
    }
    return p;
}

CellRect windowCells(HWND hwnd)
{
    POINT o = clientOriginPx(hwnd);
    int x0 = pxToCol(o.x), y0 = pxToRow(o.y);
    // Both corners are converted and then subtracted, instead of converting the width and height.
    // Two windows that share a pixel edge therefore share a cell edge too, however the conversion
    // rounds.
    int x1 = pxToCol(o.x + (hwnd->rect.right - hwnd->rect.left));
    int y1 = pxToRow(o.y + (hwnd->rect.bottom - hwnd->rect.top));
    return {x0, y0, x1 - x0, y1 - y0};
}

HWND focusWindow() { return isLive(st().focus) ? st().focus : nullptr; }

void setFocusWindow(HWND hwnd)
{
    State& s = st();
    if (hwnd && !isLive(hwnd))
        return;
    HWND old = isLive(s.focus) ? s.focus : nullptr;
    if (old == hwnd)
        return;
    // The new focus is stored before any message goes out, so a handler that asks for the focus
    // sees the new window.
    s.focus = hwnd;
    if (old)
        callProc(old, WM_KILLFOCUS, WPARAM(hwnd), 0);
    // The WM_KILLFOCUS handler may have moved the focus or destroyed hwnd. WM_SETFOCUS is sent
    // only if hwnd still holds the focus.
    if (hwnd && s.focus == hwnd)
        callProc(hwnd, WM_SETFOCUS, WPARAM(old), 0);
    if (isLive(s.focus))
        dialogFollowFocus(s.focus);
    invalidate();
}

void setCapture(HWND hwnd) { st().capture = hwnd; }
HWND captureWindow() { return isLive(st().capture) ? st().capture : nullptr; }

// Follows parent links only, not owner links, so a dialog owned by another window is its own top
// level.
HWND topLevelOf(HWND hwnd)
{
    while (hwnd && hwnd->parent)
        hwnd = hwnd->parent;
    return hwnd;
}

void setActive(HWND hwnd)
{
    State& s = st();
    HWND old = isLive(s.active) ? s.active : nullptr;
    if (old == hwnd)
        return;
    // Stored before the messages so that a nested setActive from a handler starts from the new
    // state. This function does not itself reorder topLevel; bringToTop does that.
    s.active = hwnd;
    if (old)
        callProc(old, WM_ACTIVATE, WA_INACTIVE, LPARAM(hwnd));
    if (hwnd && isLive(hwnd)) {
        callProc(hwnd, WM_ACTIVATE, WA_ACTIVE, LPARAM(old));
        // If the activation handler already put the focus inside this window, it stays there.
        // Otherwise it returns to the child recorded by SetFocus, provided that child is live and
        // still belongs here, or else goes to the window itself.
        HWND f = focusWindow();
        if (!f || topLevelOf(f) != hwnd)
            setFocusWindow(isLive(hwnd->lastFocus) && topLevelOf(hwnd->lastFocus) == hwnd ? hwnd->lastFocus : hwnd);
    }
    invalidate();
}

HWND findLocalWindow(LPCWSTR className, LPCWSTR title)
{
    // The search goes from the back of the stacking order and returns the first match. A null or
    // atom class name matches any class, a null title any title; a given title must match exactly.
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

static void destroyTree(HWND hwnd)
{
    State& s = st();
    if (!isLive(hwnd) || hwnd->destroyed)
        return;
    // Set before WM_DESTROY, so a handler that calls DestroyWindow on the same window again
    // returns at once instead of recursing.
    hwnd->destroyed = true;
    // Holds the memory through the whole teardown: the nested callProc calls made meanwhile cannot
    // bring busy to 0 and delete the window early.
    hwnd->busy++;
    // The window is still in the live set here and its children still exist, so the handler can
    // read their text or state one last time.
    if (hwnd->proc)
        hwnd->proc(hwnd, WM_DESTROY, 0, 0);
    // Owned top-level windows go with their owner.
    std::vector<HWND> owned;
    for (HWND w : s.topLevel)
        if (w->owner == hwnd && isLive(w))
            owned.push_back(w);
    for (HWND w : owned)
        destroyTree(w);
    // A copy is needed because each child's destroyTree removes that child from hwnd->children.
    std::vector<HWND> kids = hwnd->children;
    for (HWND c : kids)
        destroyTree(c);
    if (hwnd->parent && isLive(hwnd->parent)) {
        auto& pc = hwnd->parent->children;
        pc.erase(std::remove(pc.begin(), pc.end(), hwnd), pc.end());
    }
    s.topLevel.erase(std::remove(s.topLevel.begin(), s.topLevel.end(), hwnd), s.topLevel.end());
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                   s.timers.end());
    // Pending messages for this window are dropped, since the queue holds the raw handle and the
    // memory is about to be freed.
    for (auto it = s.queue.begin(); it != s.queue.end();)
        it = it->hwnd == hwnd ? s.queue.erase(it) : it + 1;
    // From here isLive fails for this handle and callProc ignores it. The capture, focus and
    // active entries are cleared next, before another window is activated.
    s.live.erase(hwnd);
    if (s.lastLive == hwnd)
        s.lastLive = nullptr;
    if (s.capture == hwnd)
        s.capture = nullptr;
    bool wasFocus = s.focus == hwnd;
    // The focus is cleared directly, so the dying window gets no WM_KILLFOCUS.
    if (wasFocus)
        s.focus = nullptr;
    if (s.active == hwnd) {
        s.active = nullptr;
        // The next window down becomes active: the owner if it is there.
        HWND next = isLive(hwnd->owner) ? hwnd->owner : nullptr;
        // With no live owner, walk from the top of the stacking order down to the first visible
        // window that is not marked navBarSkip.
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
    hwnd->control.reset();
    invalidate();
    // If a callProc for this window is still on the stack, busy stays above 0 and that call does
    // the delete when it unwinds.
    if (--hwnd->busy == 0)
        delete hwnd;
}

void registerBuiltinClasses()
{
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

using namespace dev;

// ================================================================ API

ATOM RegisterClassW(const WNDCLASSW* wc)
{
    // A class given by integer atom passes this test, but nameOf makes its name empty and
    // registerClass then returns 0.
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

// Builds the window, links it into the tree and the live set, then sends WM_CREATE and WM_SIZE
// before possibly activating it. Either handler may destroy the window, so liveness is tested
// after each call and null is returned if it is gone.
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
    // A parent given without WS_CHILD becomes the owner, and WS_CHILD without a parent yields a
    // top-level window.
    bool child = (style & WS_CHILD) != 0 && parent;
    int scrW = s.screen.cols() * kCellWidth, scrH = s.screen.rows() * kCellHeight;
    if (!child) {
        int top = kNavBarRows * kCellHeight;
        // A default x also replaces y, and a default width also replaces height. Top-level
        // defaults fill the screen below the navigation bar rows.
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
    w->visible = (style & WS_VISIBLE) != 0;
    w->enabled = (style & WS_DISABLED) == 0;
    if (child) {
        w->parent = parent;
        // For a child window the menu argument carries the control id that GetDlgItem searches
        // for.
        w->id = int(intptr_t(menuOrId));
        parent->children.push_back(w);
    } else {
        w->owner = parent;
        s.topLevel.push_back(w);
        // The first top-level window of a class not marked builtin becomes the main one; a later
        // one takes the role only when the recorded one is no longer live.
        if (!isLive(s.main) && !cls->builtin)
            s.main = w;
    }
    // Must come before WM_CREATE, because callProc refuses a handle that is not in the live set.
    s.live.insert(w);
    CREATESTRUCTW cs{param, hInstance, menuOrId,    parent,     height,    width,
                     y,     x,         LONG(style), windowName, className, exStyle};
    LRESULT r = callProc(w, WM_CREATE, 0, LPARAM(&cs));
    if (!isLive(w))
        return nullptr;
    // A result of -1 from WM_CREATE vetoes the creation, and the window is torn down through the
    // normal path, WM_DESTROY included.
    if (r == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    callProc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    if (!isLive(w))
        return nullptr;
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

BOOL IsWindowVisible(HWND hwnd)
{
    // A visible window inside a hidden parent is reported as not visible. Owners are not
    // consulted.
    for (HWND w = hwnd; w; w = w->parent)
        if (!isLive(w) || !w->visible)
            return FALSE;
    return TRUE;
}

BOOL IsWindowEnabled(HWND hwnd) { return isLive(hwnd) && hwnd->enabled ? TRUE : FALSE; }

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    if (!isLive(hwnd))
        return FALSE;
    // The result is the state before the call: TRUE if the window was disabled. WM_ENABLE goes out
    // only on a real change.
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

HWND SetActiveWindow(HWND hwnd)
{
    HWND old = GetActiveWindow();
    if (hwnd && !isLive(hwnd))
        return nullptr;
    // A child handle is mapped to its top-level window, since only those are made active here;
    // null leaves no window active.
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
        // Recorded before setActive, which reads lastFocus to choose where the focus lands. A
        // disabled top level, such as an owner behind a modal dialog, is not activated below, but
        // the focus is still set.
        top->lastFocus = hwnd;
        if (GetActiveWindow() != top && top->enabled && !top->navBarSkip)
            setActive(top);
    }
    setFocusWindow(hwnd);
    return old;
}

HWND GetParent(HWND hwnd)
{
    if (!isLive(hwnd))
        return nullptr;
    return hwnd->parent ? hwnd->parent : (isLive(hwnd->owner) ? hwnd->owner : nullptr);
}

HWND GetDlgItem(HWND dialog, int id)
{
    if (!isLive(dialog))
        return nullptr;
    // Only direct children are searched, in creation order, so the first of two children with the
    // same id wins.
    for (HWND c : dialog->children)
        if (c->id == id && isLive(c))
            return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return isLive(hwnd) ? hwnd->id : 0; }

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
    // The flag is not cleared here; BeginPaint or the default WM_PAINT handling does that. A
    // procedure that does neither is sent WM_PAINT again at the next call.
    if (hwnd->needsPaint)
        callProc(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL)
{
    // Windows with a control object do not get the flag. The rectangle is ignored, so the whole
    // window counts as needing paint.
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

// Stores the new rect first, then reports only what changed. Resizing {10, 20, 110, 70} to 200 by
// 50 without a move gives {10, 20, 210, 70}: WM_SIZE is sent because the width went from 100 to
// 200, WM_MOVE is not.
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
    hwnd->rect = RECT{x, y, x + w, y + h};
    invalidate();
    if (w != old.right - old.left || h != old.bottom - old.top)
        callProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w, h));
    // The WM_SIZE handler may have destroyed the window, hence the second liveness test.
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
    // Only the no-move and no-size flags are read, and the insert-after handle is ignored, so the
    // stacking order is unchanged.
    placeWindow(hwnd, x, y, cx, cy, !(flags & SWP_NOMOVE), !(flags & SWP_NOSIZE));
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point)
{
    if (!isLive(hwnd) || !point)
        return FALSE;
    // With the window's origin at (80, 32), client point (5, 6) becomes (85, 38); ScreenToClient
    // subtracts the same origin.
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

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) { return SendMessageW(hwnd, WM_SETTEXT, 0, LPARAM(text)) ? TRUE : FALSE; }

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int bufferMax)
{
    if (!buffer || bufferMax <= 0)
        return 0;
    // Terminated up front, so the caller gets an empty string if the window procedure writes
    // nothing.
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
    // Only the stored bits change. visible and enabled are separate fields taken from the style at
    // creation, so altering WS_VISIBLE or WS_DISABLED here does not show or disable the window.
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
    hwnd->needsPaint = false;
    if (paint) {
        *paint = PAINTSTRUCT{};
        // The device context is the window handle itself, so EndPaint has nothing to release. The
        // paint rectangle is the full client area.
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
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SETTEXT:
        hwnd->text = lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
        invalidate();
        return TRUE;
    case WM_GETTEXT: {
        LPWSTR buf = reinterpret_cast<LPWSTR>(lParam);
        int max = int(wParam);
        if (!buf || max <= 0)
            return 0;
        // One place is kept for the terminator. With the text "window" and max 4, n is 3, the
        // buffer receives "win" plus a zero, and 3 is returned.
        int n = std::min<int>(max - 1, int(hwnd->text.size()));
        std::copy(hwnd->text.begin(), hwnd->text.begin() + n, buf);
        buf[n] = 0;
        return n;
    }
    // The terminator is not counted, so a caller needs a buffer one character longer than this.
    case WM_GETTEXTLENGTH: return LRESULT(hwnd->text.size());
    case WM_PAINT: hwnd->needsPaint = false; return 0;
    case WM_MOUSEWHEEL:
        // A child that does not scroll passes the wheel to its parent.
        return hwnd->parent ? SendMessageW(hwnd->parent, message, wParam, lParam) : 0;
    }
    return 0;
}
