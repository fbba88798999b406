// The shell's menu bar: a row of buttons along the bottom of the screen,
// built from a menu-bar description; a drop-down button opens its popup
// upwards, a plain button sends its command at once. F10 puts the keyboard
// on it (Left and Right move, Enter or Up opens, Esc or F10 leaves; in an
// open popup Left and Right move to the neighbours' popups); a tap on a
// button opens it.
//
// describe(): "menubar", then one line per button: ">" on the highlighted
// one, the label, the command and "popup" or "button".
#include "core.h"

#include <algorithm>

namespace dev {

namespace {

constexpr char16_t kMenuBarClass[] = u"ZebMenuBar";
// Posted by activateMenuBar: wParam the button, lParam whether to open it.
constexpr UINT kActivate = WM_USER + 0x300;

struct BarButton {
    UINT command = 0;
    std::u16string label;
    HMENU popup = nullptr;  // a popup of the bar's menu; null for a plain button
    int x = 0, w = 0;       // cells within the bar
};

std::vector<HWND>& bars()
{
    static std::vector<HWND> list;
    return list;
}

class MenuBar : public Control {
public:
    HMENU menu = nullptr;
    std::vector<BarButton> buttons;
    int hot = -1;           // the highlighted button
    bool keyboard = false;  // F10 put the keyboard on the bar
    bool opening = false;   // a popup of ours has the focus for a while
    HWND savedFocus = nullptr;

    ~MenuBar() override
    {
        if (isLiveMenu(menu))
            DestroyMenu(menu);
    }

    bool takesFocus(HWND) const override { return false; }

    void layout()
    {
        int x = 1;
        for (BarButton& b : buttons) {
            b.x = x;
            b.w = int(b.label.size()) + 2;
            x += b.w + 1;
        }
    }

    int buttonAt(int col) const
    {
        for (size_t i = 0; i < buttons.size(); i++)
            if (col >= buttons[i].x && col < buttons[i].x + buttons[i].w)
                return int(i);
        return -1;
    }

    void paint(HWND, Canvas& c) override
    {
        Style plain;
        c.fill(0, 0, c.width(), c.height(), plain);
        for (int x = 0; x < c.width(); x++)
            c.text(x, 0, std::string_view(glyph("h")), plain, 1);
        int y = c.height() - 1;
        for (size_t i = 0; i < buttons.size(); i++) {
            const BarButton& b = buttons[i];
            Style s = plain;
            if (int(i) == hot)
                s.attr |= AttrReverse;
            c.fill(b.x, y, b.w, 1, s);
            c.text(b.x + 1, y, b.label, s);
        }
    }

    std::string describe(HWND) const override
    {
        std::string out = "menubar";
        for (size_t i = 0; i < buttons.size(); i++) {
            const BarButton& b = buttons[i];
            out += '\n';
            out += int(i) == hot ? '>' : ' ';
            out += toUtf8(b.label) + "\t" + std::to_string(b.command) + "\t" + (b.popup ? "popup" : "button");
        }
        return out;
    }
};

MenuBar* barOf(HWND hwnd) { return static_cast<MenuBar*>(hwnd->control.get()); }

void place(HWND hwnd)
{
    const Screen& s = screen();
    int rows = std::max(s.rows() - kMenuBarRows, 0);
    SetWindowPos(hwnd, nullptr, 0, rows * kCellHeight, s.cols() * kCellWidth, kMenuBarRows * kCellHeight, SWP_NOZORDER);
}

// Gives the keyboard back to where it was before F10.
void leave(HWND hwnd)
{
    MenuBar* mb = barOf(hwnd);
    bool had = mb->keyboard;
    mb->keyboard = false;
    mb->hot = -1;
    invalidate();
    if (had && focusWindow() == hwnd)
        setFocusWindow(isLive(mb->savedFocus) ? mb->savedFocus : nullptr);
    mb->savedFocus = nullptr;
}

void sendCommand(HWND hwnd, UINT command)
{
    HWND owner = hwnd->owner;
    leave(hwnd);
    if (isLive(owner))
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

int neighbour(const MenuBar* mb, int from, int step)
{
    int n = int(mb->buttons.size());
    for (int k = 1; k <= n; k++) {
        int i = ((from + step * k) % n + n) % n;
        if (mb->buttons[size_t(i)].popup)
            return i;
    }
    return from;
}

// Opens button i: its popup, moving between neighbours' popups as asked,
// until an item is chosen or the popups close.
void open(HWND hwnd, int i)
{
    MenuBar* mb = barOf(hwnd);
    for (;;) {
        if (i < 0 || size_t(i) >= mb->buttons.size())
            return;
        BarButton b = mb->buttons[size_t(i)];
        if (!b.popup || !isLiveMenu(b.popup)) {
            sendCommand(hwnd, b.command);
            return;
        }
        mb->hot = i;
        mb->opening = true;
        invalidate();
        CellRect cells = windowCells(hwnd);
        PopupOutcome o = runPopup(b.popup, cells.x + b.x, cells.y, hwnd->owner, true, true);
        if (!isLive(hwnd) || !hwnd->control)
            return;
        mb = barOf(hwnd);
        mb->opening = false;
        switch (o.end) {
        case PopupEnd::Chosen: sendCommand(hwnd, o.command); return;
        case PopupEnd::NavLeft:
        case PopupEnd::NavRight: i = neighbour(mb, i, o.end == PopupEnd::NavLeft ? -1 : 1); continue;
        case PopupEnd::TapOutside:
            if (cells.contains(o.tapCol, o.tapRow)) {
                int j = mb->buttonAt(o.tapCol - cells.x);
                if (j >= 0 && j != i) {
                    i = j;
                    continue;
                }
            }
            leave(hwnd);
            return;
        case PopupEnd::Cancelled:
            // Esc from the keyboard returns to the bar; otherwise all closes.
            if (mb->keyboard) {
                mb->hot = i;
                setFocusWindow(hwnd);
                invalidate();
            } else {
                leave(hwnd);
            }
            return;
        }
    }
}

bool ownerTakesInput(HWND hwnd) { return isLive(hwnd->owner) && hwnd->owner->enabled; }

LRESULT MenuBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    MenuBar* mb = barOf(hwnd);
    if (!mb)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case SHCMBM_GETSUBMENU:
        for (const BarButton& b : mb->buttons)
            if (b.command == UINT(lParam))
                return LRESULT(b.popup);
        return 0;
    case kActivate:
        if (!ownerTakesInput(hwnd) || mb->buttons.empty())
            return 0;
        if (lParam) {
            open(hwnd, int(wParam));
        } else if (mb->keyboard) {
            leave(hwnd);  // F10 again puts the keyboard back
        } else {
            mb->keyboard = true;
            mb->savedFocus = focusWindow();
            mb->hot = std::clamp(int(wParam), 0, int(mb->buttons.size()) - 1);
            setFocusWindow(hwnd);
            invalidate();
        }
        return 0;
    case WM_KEYDOWN:
        if (!mb->keyboard)
            return 0;
        switch (wParam) {
        case VK_LEFT:
        case VK_RIGHT: {
            int n = int(mb->buttons.size());
            mb->hot = ((mb->hot + (wParam == VK_LEFT ? -1 : 1)) % n + n) % n;
            invalidate();
            break;
        }
        case VK_RETURN:
        case VK_UP: open(hwnd, mb->hot); break;
        case VK_ESCAPE:
        case VK_F10: leave(hwnd); break;
        }
        return 0;
    case WM_KILLFOCUS:
        if (mb->keyboard && !mb->opening) {
            mb->keyboard = false;
            mb->hot = -1;
            mb->savedFocus = nullptr;
            invalidate();
        }
        return 0;
    case WM_LBUTTONDOWN: {
        if (!ownerTakesInput(hwnd))
            return 0;
        int i = mb->buttonAt(pxToCol(SHORT(LOWORD(lParam))));
        if (i >= 0)
            open(hwnd, i);
        return 0;
    }
    case WM_SETTINGCHANGE: place(hwnd); return 0;
    case WM_DESTROY: {
        auto& list = bars();
        list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
        return 0;
    }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void registerMenuBarClass()
{
    WindowClass cls;
    cls.name = kMenuBarClass;
    cls.proc = MenuBarProc;
    cls.builtin = true;
    registerClass(cls);
}

HWND menuBarOf(HWND owner)
{
    for (HWND b : bars())
        if (isLive(b) && b->owner == owner)
            return b;
    return nullptr;
}

void activateMenuBar(HWND bar, int button, bool open)
{
    if (isLive(bar) && bar->cls && bar->cls->name == kMenuBarClass)
        PostMessageW(bar, kActivate, WPARAM(button), open ? 1 : 0);
}

}  // namespace dev

using namespace dev;

BOOL SHCreateMenuBar(SHMENUBARINFO* info)
{
    if (!info)
        return FALSE;
    info->hwndMB = nullptr;
    if (!isLive(info->hwndParent))
        return FALSE;
    auto tmpl = static_cast<const SHMENUBARTEMPLATE*>(findResource(info->hInstRes, RT_SHMENUBAR, info->nToolBarId));
    if (!tmpl)
        return FALSE;
    registerBuiltinClasses();

    auto mb = std::make_unique<MenuBar>();
    mb->menu = buildMenu(static_cast<const MENUTEMPLATEW*>(findResource(info->hInstRes, RT_MENU, tmpl->menuId)));
    if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
        for (int i = 0; tmpl->buttons && i < tmpl->buttonCount; i++) {
            const SHMENUBARBUTTON& sb = tmpl->buttons[i];
            BarButton b;
            b.command = UINT(sb.command);
            WCHAR label[64] = {};
            LoadStringW(info->hInstRes, UINT(sb.stringId), label, 64);
            b.label = labelText(label, nullptr);
            if (sb.popupIndex >= 0 && (sb.style & TBSTYLE_DROPDOWN))
                b.popup = GetSubMenu(mb->menu, sb.popupIndex);
            mb->buttons.push_back(std::move(b));
        }
    }
    mb->layout();

    const Screen& s = screen();
    int top = std::max(s.rows() - kMenuBarRows, 0) * kCellHeight;
    HWND hwnd = CreateWindowExW(0, kMenuBarClass, u"", WS_POPUP | WS_VISIBLE, 0, top, s.cols() * kCellWidth,
                                kMenuBarRows * kCellHeight, info->hwndParent, nullptr, info->hInstRes, nullptr);
    if (!hwnd)
        return FALSE;
    hwnd->navBarSkip = true;
    hwnd->control = std::move(mb);
    bars().push_back(hwnd);
    info->hwndMB = hwnd;
    invalidate();
    return TRUE;
}

int CommandBar_Height(HWND commandBar)
{
    if (!isLive(commandBar) || !commandBar->cls || commandBar->cls->name != kMenuBarClass)
        return 0;
    return kMenuBarRows * kCellHeight;
}
