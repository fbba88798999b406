// Dialog boxes: a framed window built from a dialog template, centred
// below the navigation bar (or filling the screen under it), run in a
// nested modal loop over its owner until EndDialog; the dialog keyboard
// (Tab, Enter for the default button, Esc for the Cancel button, Alt with
// an underlined letter, Up and Down) and the dialog item calls.
#include "core.h"

#include <algorithm>
#include <vector>

namespace dev {
namespace {

constexpr char16_t kDialogClass[] = u"#32770";

// The dialogs whose modal loop is running, innermost last. EndDialog
// records the result here, so it survives a dialog destroyed early.
struct Running {
    HWND hwnd;
    bool ended;
    INT_PTR result;
};
std::vector<Running*>& running()
{
    static std::vector<Running*> r;
    return r;
}

HWND topLevelOf(HWND hwnd)
{
    while (hwnd && hwnd->parent)
        hwnd = hwnd->parent;
    return hwnd;
}

bool isClass(HWND hwnd, std::u16string_view name) { return isLive(hwnd) && hwnd->cls && hwnd->cls == findClass(name); }

bool isPushButton(HWND hwnd)
{
    if (!isClass(hwnd, u"BUTTON"))
        return false;
    DWORD kind = hwnd->style & 0xF;
    return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
}

// Said in place of a dialog's controls when the screen cannot show them.
std::u16string tooSmallText()
{
    return fromUtf8("Make the terminal at least " + std::to_string(kMinDialogCols) + "\u00D7" +
                    std::to_string(kMinDialogRows) + " to see this dialog (Esc cancels)");
}

class DialogFrame : public Control {
public:
    bool takesFocus(HWND) const override { return false; }

    void paint(HWND hwnd, Canvas& c) override
    {
        Style plain;
        c.fill(0, 0, c.width(), c.height(), plain);
        c.frame(0, 0, c.width(), c.height(), plain);
        if (!hwnd->text.empty() && c.width() > 4) {
            std::u16string title = u" " + hwnd->text + u" ";
            Style s = plain;
            if (GetActiveWindow() == hwnd)
                s.attr |= AttrBold;
            c.text(2, 0, title, s, c.width() - 4);
        }
        if (hwnd->tooSmall) {
            paintTooSmall(c);
            return;
        }
        // Marks on the frame where controls are scrolled off.
        Style mark{kDefaultColor, kDefaultColor, AttrBold};
        if (cutUp && c.width() > 2)
            c.text(c.width() - 2, 0, std::string_view(glyph("up")), mark, 1);
        if (cutDown && c.width() > 2)
            c.text(c.width() - 2, c.height() - 1, std::string_view(glyph("down")), mark, 1);
        if (cutLeft && c.height() > 2)
            c.text(0, c.height() / 2, std::string_view(glyph("left")), mark, 1);
        if (cutRight && c.height() > 2)
            c.text(c.width() - 1, c.height() / 2, std::string_view(glyph("right")), mark, 1);
    }

    // Which ways controls are scrolled off, as the last layout found.
    bool cutUp = false, cutDown = false, cutLeft = false, cutRight = false;

private:
    // The message, word-wrapped inside the frame.
    static void paintTooSmall(Canvas& c)
    {
        int w = c.width() - 2, h = c.height() - 2;
        if (w <= 0 || h <= 0)
            return;
        std::u16string text = tooSmallText();
        size_t at = 0;
        for (int y = 0; y < h && at < text.size(); y++) {
            size_t end = std::min(text.size(), at + size_t(w));
            if (end < text.size()) {
                size_t space = text.rfind(u' ', end);
                if (space != std::u16string::npos && space > at)
                    end = space;
            }
            c.text(1, 1 + y, std::u16string_view(text).substr(at, end - at), Style{}, w);
            at = end;
            while (at < text.size() && text[at] == u' ')
                at++;
        }
    }
};

// Controls that Tab stops on, in creation order.
std::vector<HWND> tabStops(HWND dialog)
{
    std::vector<HWND> out;
    for (HWND c : dialog->children)
        if (isLive(c) && c->visible && c->enabled && c->control && c->control->takesFocus(c))
            out.push_back(c);
    return out;
}

// The dialog's own control that holds the focus (the focus may be inside
// it, as in the field of a combo box), or null.
HWND focusedControl(HWND dialog)
{
    for (HWND w = focusWindow(); w; w = w->parent)
        if (w->parent == dialog)
            return w;
    return nullptr;
}

bool insideDialog(HWND dialog, HWND w)
{
    for (; w; w = w->parent)
        if (w == dialog)
            return true;
    return false;
}

DialogKeys keysOf(HWND w)
{
    if (!isLive(w))
        return DialogKeys::None;
    return w->control ? w->control->dialogKeys(w) : DialogKeys::None;
}

// Gives a control the focus the way the keyboard does: an edit field has
// its whole text selected, so typing replaces it.
void focusControl(HWND c)
{
    SetFocus(c);
    HWND f = focusWindow();
    if (isClass(f, u"EDIT"))
        SendMessageW(f, EM_SETSEL, 0, -1);
}

void moveFocus(HWND dialog, int dir)
{
    std::vector<HWND> stops = tabStops(dialog);
    if (stops.empty())
        return;
    int n = int(stops.size());
    HWND cur = focusedControl(dialog);
    int i = int(std::find(stops.begin(), stops.end(), cur) - stops.begin());
    int next = i >= n ? (dir > 0 ? 0 : n - 1) : ((i + dir) % n + n) % n;
    focusControl(stops[size_t(next)]);
}

void press(HWND dialog, int id, HWND button)
{
    if (button && !button->enabled)
        return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(button));
}

// The button that cancels the dialog: IDCANCEL, or a push button labelled
// "Cancel" (the settings dialogs end with their own command for it).
HWND cancelButton(HWND dialog)
{
    if (HWND c = GetDlgItem(dialog, IDCANCEL); c && c->visible)
        return c;
    for (HWND c : dialog->children)
        if (isPushButton(c) && c->visible && labelText(c->text, nullptr) == u"Cancel")
            return c;
    return nullptr;
}

// Esc and a close by the platform do what the Cancel button does; a
// dialog without one is sent IDCANCEL all the same.
void cancel(HWND dialog)
{
    HWND c = cancelButton(dialog);
    press(dialog, c ? c->id : IDCANCEL, c);
}

char16_t foldLetter(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// Alt with a control's underlined letter: a button is pressed (a check box
// ticked) and gets the focus; a label gives the focus to the control after
// it, as the label names that control. True when a control had the letter.
bool mnemonic(HWND dialog, char16_t letter)
{
    const std::vector<HWND>& kids = dialog->children;
    for (size_t i = 0; i < kids.size(); i++) {
        HWND c = kids[i];
        if (!isLive(c) || !c->visible || !c->enabled)
            continue;
        int at;
        std::u16string label = labelText(c->text, &at);
        if (at < 0 || foldLetter(label[size_t(at)]) != letter)
            continue;
        if (isClass(c, u"BUTTON")) {
            focusControl(c);
            if (isPushButton(c))
                press(dialog, c->id, c);
            else
                SendMessageW(c, WM_KEYDOWN, VK_SPACE, 0);
            return true;
        }
        if (isClass(c, u"STATIC")) {
            for (size_t k = i + 1; k < kids.size(); k++)
                if (isLive(kids[k]) && kids[k]->visible && kids[k]->enabled && kids[k]->control &&
                    kids[k]->control->takesFocus(kids[k])) {
                    focusControl(kids[k]);
                    return true;
                }
        }
    }
    return false;
}

void pressDefault(HWND dialog)
{
    for (HWND c : dialog->children)
        if (isClass(c, u"BUTTON") && (c->style & 0xF) == BS_DEFPUSHBUTTON && c->visible) {
            press(dialog, c->id, c);
            return;
        }
    press(dialog, IDOK, GetDlgItem(dialog, IDOK));
}

// The cells of a child relative to its dialog, unscrolled.
CellRect homeCells(HWND c)
{
    int x0 = pxToCol(c->rect.left), y0 = pxToRow(c->rect.top);
    return {x0, y0, pxToCol(c->rect.right) - x0, pxToRow(c->rect.bottom) - y0};
}

// How far to scroll one way so that [lo, hi) of the focused control lies
// within [first, end) of the frame: controls spanning [minLo, maxHi) that
// fit once the margin goes are shifted once for all; wider ones follow
// the focus.
int scrollFor(int current, int first, int end, int minLo, int maxHi, bool focused, int lo, int hi)
{
    int most = std::max(0, maxHi - end);
    if (most == 0)
        return 0;
    if (maxHi - minLo <= end - first)
        return std::min(most, std::max(0, minLo - first));
    int s = current;
    if (focused) {
        if (hi - s > end)
            s = hi - end;
        if (lo - s < first)
            s = lo - first;
    }
    return std::clamp(s, 0, most);
}

// Lays out a dialog's controls in its frame: all of them where the
// template put them when they fit; else the push buttons of the bottom row
// kept on the frame's last row and the rest scrolled to show the focused
// control; on a screen below the smallest, none.
void layout(HWND dlg)
{
    if (!isLive(dlg) || !dlg->isDialog || !dlg->control)
        return;
    auto* frame = static_cast<DialogFrame*>(dlg->control.get());
    CellRect r = windowCells(dlg);
    const Screen& scr = screen();
    int fullW = dlg->fullScreen ? r.w : dlg->fullCols, fullH = dlg->fullScreen ? r.h : dlg->fullRows;

    // The extent of the controls, and the bottom row of push buttons.
    std::vector<HWND> kids;
    for (HWND c : dlg->children)
        if (isLive(c) && c->visible)
            kids.push_back(c);
    int right = 0, bottom = 0, pinTop = -1;
    for (HWND c : kids) {
        CellRect h = homeCells(c);
        right = std::max(right, h.x + h.w);
        bottom = std::max(bottom, h.y + h.h);
        if (isPushButton(c))
            pinTop = std::max(pinTop, h.y);
    }
    bool fitsX = right <= r.w - 1, fitsY = bottom <= r.h - 1;
    for (HWND c : dlg->children)
        c->pinned = false;
    dlg->tooSmall = false;
    dlg->pinLift = 0;
    frame->cutUp = frame->cutDown = frame->cutLeft = frame->cutRight = false;
    if (fitsX && fitsY) {
        dlg->scrollX = dlg->scrollY = 0;
        return;
    }
    if ((fullW > r.w || fullH > r.h) && (scr.cols() < kMinDialogCols || scr.rows() < kMinDialogRows)) {
        dlg->tooSmall = true;
        dlg->scrollX = dlg->scrollY = 0;
        return;
    }

    // Push buttons below every other control stay on the screen.
    int end = r.h - 1;
    if (!fitsY && pinTop >= 0) {
        bool below = true;
        for (HWND c : kids)
            if (!(isPushButton(c) && homeCells(c).y == pinTop) && homeCells(c).y + homeCells(c).h > pinTop)
                below = false;
        if (below && r.h >= 4) {
            for (HWND c : kids)
                if (isPushButton(c) && homeCells(c).y == pinTop)
                    c->pinned = true;
            dlg->pinLift = pinTop - (r.h - 2);
            end = r.h - 2;
        }
    }
    // What scrolls: every control but the pinned buttons.
    int rest = 0, top = INT32_MAX, left = INT32_MAX;
    for (HWND c : kids) {
        CellRect h = homeCells(c);
        left = std::min(left, h.x);
        if (!c->pinned) {
            top = std::min(top, h.y);
            rest = std::max(rest, h.y + h.h);
        }
    }
    if (top == INT32_MAX)
        top = rest = 1;
    HWND f = focusedControl(dlg);
    CellRect fc = f ? homeCells(f) : CellRect{};
    dlg->scrollX = scrollFor(dlg->scrollX, 1, r.w - 1, left, right, f != nullptr, fc.x, fc.x + fc.w);
    dlg->scrollY = scrollFor(dlg->scrollY, 1, end, top, rest, f && !f->pinned, fc.y, fc.y + fc.h);
    frame->cutLeft = left - dlg->scrollX < 1;
    frame->cutRight = right - dlg->scrollX > r.w - 1;
    frame->cutUp = top - dlg->scrollY < 1;
    frame->cutDown = rest - dlg->scrollY > end;
    invalidate();
}

// Centres the dialog below the navigation bar, or fills the screen under
// it for a full-screen one; one larger than the screen takes the screen
// and scrolls its controls.
void place(HWND hwnd)
{
    const Screen& s = screen();
    int availRows = std::max(0, s.rows() - kNavBarRows);
    if (hwnd->fullScreen) {
        MoveWindow(hwnd, 0, kNavBarRows * kCellHeight, s.cols() * kCellWidth, availRows * kCellHeight, FALSE);
        layout(hwnd);
        return;
    }
    int w = std::min(hwnd->fullCols, s.cols()), h = std::min(hwnd->fullRows, availRows);
    int x = std::max(0, (s.cols() - w) / 2);
    int y = kNavBarRows + std::max(0, (availRows - h) / 2);
    MoveWindow(hwnd, x * kCellWidth, y * kCellHeight, w * kCellWidth, h * kCellHeight, FALSE);
    layout(hwnd);
}

// The window procedure of every dialog: the dialog procedure first, then
// the defaults for what it leaves.
LRESULT DialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CREATE) {
        hwnd->control = std::make_unique<DialogFrame>();
        return 0;
    }
    if (hwnd->dlgProc) {
        BOOL handled = hwnd->dlgProc(hwnd, msg, wParam, lParam);
        if (!isLive(hwnd))
            return 0;
        if (handled)
            return msg == WM_NOTIFY ? hwnd->msgResult : handled;
        if (msg == WM_INITDIALOG)
            return FALSE;
    }
    switch (msg) {
    case WM_CLOSE: cancel(hwnd); return 0;
    case WM_SETTINGCHANGE: place(hwnd); return 0;
    case WM_SETFOCUS: {
        // The dialog passes the focus on to the control that had it last.
        HWND last = hwnd->lastFocus;
        if (isLive(last) && last != hwnd && insideDialog(hwnd, last) && last->visible && last->enabled) {
            SetFocus(last);
        } else {
            std::vector<HWND> stops = tabStops(hwnd);
            if (!stops.empty())
                focusControl(stops[0]);
        }
        return 0;
    }
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
        invalidate();
        return r;
    }
    case WM_COMMAND:
    case WM_NOTIFY: return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

CellRect dialogChildClip(HWND dialog, HWND child)
{
    CellRect r = windowCells(dialog);
    if (dialog->tooSmall)
        return {r.x, r.y, 0, 0};
    CellRect inner{r.x + 1, r.y + 1, r.w - 2, r.h - 2};
    if (dialog->pinLift != 0 && !child->pinned)
        inner.h--;
    return inner;
}

void dialogFollowFocus(HWND hwnd)
{
    for (HWND w = hwnd; w; w = w->parent)
        if (w->isDialog && !w->parent) {
            layout(w);
            return;
        }
}

void registerDialogClass()
{
    WindowClass cls;
    cls.name = kDialogClass;
    cls.proc = DialogWndProc;
    cls.builtin = true;
    registerClass(cls);
}

}  // namespace dev

using namespace dev;

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc, LPARAM init)
{
    if (!tmpl)
        return -1;
    registerBuiltinClasses();
    HWND top = isLive(owner) ? topLevelOf(owner) : nullptr;

    // A dialog unit is a quarter of a cell across and an eighth down; the
    // frame takes a cell on every side.
    int cols = (std::max<int>(tmpl->cx, 0) + 3) / 4 + 2;
    int rows = (std::max<int>(tmpl->cy, 0) + 7) / 8 + 2;
    DWORD style = DWORD(tmpl->style) & ~DWORD(WS_VISIBLE | WS_CHILD);
    HWND dlg = CreateWindowExW(tmpl->exStyle, kDialogClass, tmpl->caption, style, 0, kNavBarRows * kCellHeight,
                               cols * kCellWidth, rows * kCellHeight, top, nullptr, instance, nullptr);
    if (!dlg)
        return -1;
    dlg->isDialog = true;
    dlg->dlgProc = proc;
    dlg->fullCols = cols;
    dlg->fullRows = rows;
    place(dlg);

    for (int i = 0; i < tmpl->itemCount; i++) {
        const DLGITEMTEMPLATEW& it = tmpl->items[i];
        int x = kCellWidth + it.x * kCellWidth / 4, y = kCellHeight + it.y * kCellHeight / 8;
        int w = it.cx * kCellWidth / 4, h = it.cy * kCellHeight / 8;
        HWND c = CreateWindowExW(it.exStyle, it.className, it.text ? it.text : u"", it.style | WS_CHILD, x, y, w, h,
                                 dlg, reinterpret_cast<HMENU>(intptr_t(it.id)), instance, nullptr);
        if (!c) {
            // A control that cannot be made fails the whole dialog, as on
            // the handheld.
            DestroyWindow(dlg);
            return -1;
        }
    }

    layout(dlg);

    Running run{dlg, false, -1};
    running().push_back(&run);
    auto forget = [&] {
        auto& r = running();
        r.erase(std::remove(r.begin(), r.end(), &run), r.end());
    };

    std::vector<HWND> stops = tabStops(dlg);
    HWND first = stops.empty() ? nullptr : stops[0];
    LRESULT r = SendMessageW(dlg, WM_INITDIALOG, WPARAM(first), init);
    if (isLive(dlg) && !run.ended) {
        // The first control gets the focus unless the procedure placed it
        // itself and said so by returning FALSE.
        if (r || !insideDialog(dlg, focusWindow())) {
            if (first)
                focusControl(first);
            else
                SetFocus(dlg);
        }
        ShowWindow(dlg, SW_SHOW);
        bringToTop(dlg);
        runModalLoop(dlg, top, [&] { return run.ended; });
    }
    forget();
    if (isLive(dlg))
        DestroyWindow(dlg);
    invalidate();
    return run.result;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM init)
{
    if (!name || !IS_INTRESOURCE(name))
        return -1;
    auto tmpl = static_cast<const DLGTEMPLATEW*>(findResource(instance, RT_DIALOG, UINT(UINT_PTR(name))));
    if (!tmpl)
        return -1;
    return DialogBoxIndirectParamW(instance, tmpl, owner, proc, init);
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    if (!isLive(dialog) || !dialog->isDialog)
        return FALSE;
    dialog->dialogEnded = true;
    dialog->dialogResult = result;
    for (Running* r : running())
        if (r->hwnd == dialog) {
            r->ended = true;
            r->result = result;
        }
    return TRUE;
}

BOOL IsDialogMessageW(HWND dialog, LPMSG msg)
{
    if (!isLive(dialog) || !msg || !insideDialog(dialog, msg->hwnd) || msg->message != WM_KEYDOWN)
        return FALSE;
    uint8_t mods = uint8_t((uint64_t(msg->lParam) >> 16) & 0xFF);
    bool shift = (mods & ModShift) != 0;
    HWND focus = focusWindow();
    HWND ctl = focusedControl(dialog);
    DialogKeys keys = ctl ? keysOf(focus) : DialogKeys::None;
    WPARAM vk = msg->wParam;
    if ((mods & ModAlt) && ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))) {
        // Alt with a letter no control has is swallowed, never typed.
        mnemonic(dialog, char16_t(vk));
        return TRUE;
    }
    switch (vk) {
    case VK_TAB: moveFocus(dialog, shift ? -1 : 1); return TRUE;
    case VK_ESCAPE: cancel(dialog); return TRUE;
    case VK_RETURN:
        if (keys == DialogKeys::WantsEnter || keys == DialogKeys::WantsAll)
            return FALSE;
        if (isPushButton(ctl))
            press(dialog, ctl->id, ctl);
        else
            pressDefault(dialog);
        return TRUE;
    case VK_UP:
    case VK_DOWN:
        if (keys != DialogKeys::None)
            return FALSE;
        moveFocus(dialog, msg->wParam == VK_UP ? -1 : 1);
        return TRUE;
    }
    return FALSE;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageW(c, message, wParam, lParam) : 0;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int bufferMax)
{
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        if (buffer && bufferMax > 0)
            buffer[0] = 0;
        return 0;
    }
    return UINT(GetWindowTextW(c, buffer, bufferMax));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextW(c, text) : FALSE;
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned)
{
    if (translated)
        *translated = FALSE;
    HWND c = GetDlgItem(dialog, id);
    if (!c)
        return 0;
    WCHAR buf[64];
    GetWindowTextW(c, buf, 64);
    std::u16string_view t(buf);
    size_t i = 0;
    while (i < t.size() && t[i] == u' ')
        i++;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        if (t[i] == u'-' && !isSigned)
            return 0;
        negative = t[i++] == u'-';
    }
    long long v = 0;
    size_t digits = 0;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; i++, digits++) {
        v = v * 10 + (t[i] - u'0');
        if (v > 0xFFFFFFFFLL)
            return 0;
    }
    while (i < t.size() && t[i] == u' ')
        i++;
    if (!digits || i != t.size())
        return 0;
    if (negative)
        v = -v;
    if (isSigned ? (v < INT32_MIN || v > INT32_MAX) : v > 0xFFFFFFFFLL)
        return 0;
    if (translated)
        *translated = TRUE;
    return UINT(uint32_t(int64_t(v)));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned)
{
    std::string s = isSigned ? std::to_string(int(value)) : std::to_string(value);
    std::u16string t = fromUtf8(s);
    return SetDlgItemTextW(dialog, id, t.c_str());
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND c = GetDlgItem(dialog, id);
    if (!c)
        return FALSE;
    SendMessageW(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? UINT(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL SHInitDialog(SHINITDLGINFO* info)
{
    if (!info || !isLive(info->hDlg))
        return FALSE;
    HWND dlg = info->hDlg;
    if (!(info->dwMask & SHIDIM_FLAGS))
        return TRUE;
    if (info->dwFlags & SHIDIF_DONEBUTTON)
        dlg->doneButton = true;
    if (info->dwFlags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIZEDLG)) {
        dlg->fullScreen = true;
        place(dlg);
    }
    if (info->dwFlags & SHIDIF_SIPDOWN)
        SHSipPreference(dlg, SIP_DOWN);
    invalidate();
    return TRUE;
}
