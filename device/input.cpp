// Input routing: the backend's keys, taps, wheel and resizes turned into
// messages for the window in focus or the window under the tap, the way
// the platform delivers them; the state of the modifier keys and the
// accelerators.
#include "state.h"

#include <algorithm>
#include <cstdlib>

namespace dev {

POINT lastTapPx() { return st().lastTap; }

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
    case KeyEnter:
        vk = VK_RETURN;
        ch = U'\r';
        break;
    case KeyEscape:
        vk = VK_ESCAPE;
        ch = 0x1B;
        break;
    case KeyTab:
        vk = VK_TAB;
        ch = U'\t';
        break;
    case KeyBackTab:
        vk = VK_TAB;
        mods |= ModShift;
        break;
    case KeyBackspace:
        vk = VK_BACK;
        ch = 8;
        break;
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
    // F1 shows the key list over whatever is open, once the loop is idle.
    if (vk == VK_F1 && mods == 0 && !keyListOpen()) {
        requestKeyList();
        return;
    }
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

static HWND hitTest(HWND w, int col, int row)
{
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        HWND c = *it;
        if (!isLive(c) || !c->visible)
            continue;
        if (w->isDialog && !dialogChildClip(w, c).contains(col, row))
            continue;
        if (windowCells(c).contains(col, row))
            return hitTest(c, col, row);
    }
    return w;
}

bool needsCloseTarget(HWND w)
{
    if (!w->isDialog || w->doneButton || (w->exStyle & WS_EX_CAPTIONOKBTN))
        return false;
    for (HWND c : w->children) {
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
    WPARAM delta = MAKEWPARAM(0, WORD(SHORT(-e.wheel * WHEEL_DELTA)));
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
        s.lastTap = px;
        s.lastTapValid = true;
    }
    if (HWND cap = captureWindow()) {
        POINT c = px;
        ScreenToClient(cap, &c);
        PostMessageW(cap, msg, 1, MAKELPARAM(WORD(SHORT(c.x)), WORD(SHORT(c.y))));
        return;
    }
    if (row < kNavBarRows) {
        if (e.press) {
            std::string b = navBarButton();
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
        for (HWND p = target; p; p = p->parent)
            if (!p->enabled)
                return;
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
    // A notice of the device goes at the next key or tap; a tap on the
    // notice itself does nothing more.
    if (st().navNoteUntilInput && (e.kind == EventKind::Key || (e.kind == EventKind::Mouse && e.press && !e.wheel))) {
        bool onNotice = e.kind == EventKind::Mouse && onNavBarNote(e.x, e.y);
        setNavBarNote(u"");
        if (onNotice)
            return;
    }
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

}  // namespace dev

using namespace dev;

BOOL GetCursorPos(LPPOINT point)
{
    // The position of the last tap; a keyboard-only session has none.
    if (!point || !st().lastTapValid)
        return FALSE;
    *point = st().lastTap;
    return TRUE;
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
    st().queue.push_front(c);
    return TRUE;
}

short GetKeyState(int vk)
{
    uint8_t m = st().keyMods;
    bool down =
        (vk == VK_CONTROL && (m & ModCtrl)) || (vk == VK_SHIFT && (m & ModShift)) || (vk == VK_MENU && (m & ModAlt));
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
        if (ctrl != ((a.fVirt & FCONTROL) != 0) || shift != ((a.fVirt & FSHIFT) != 0) || alt != ((a.fVirt & FALT) != 0))
            continue;
        // The command goes to the window that owns the keyboard: the
        // top-level window of the control in focus, or the owner of a menu
        // bar or popup that has it.
        HWND target = topLevelOf(hwnd);
        if (target->cls && target->cls->builtin && !target->isDialog && isLive(target->owner))
            target = target->owner;
        SendMessageW(target, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}
