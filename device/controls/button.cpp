// Buttons: push buttons ("[ OK ]", the default one "< OK >" in bold) and
// check boxes ("[x] Exchange"). A press, by Space or by a tap released on
// the button, tells the parent with BN_CLICKED; an automatic check box
// toggles itself first.
#include "core.h"

#include <algorithm>

namespace dev {

namespace {

constexpr char16_t kButtonClass[] = u"BUTTON";

enum class Kind { Push, DefPush, Check, AutoCheck, Group };

// The low four bits hold one number, not separate flags, so they are compared as a whole:
// BS_AUTOCHECKBOX is 3, which shares its bits with both BS_DEFPUSHBUTTON (1) and BS_CHECKBOX (2).
// A type without a case here, such as a radio button, is treated as a plain push button.
Kind kindOf(DWORD style)
{
    switch (style & 0xF) {
    case BS_DEFPUSHBUTTON: return Kind::DefPush;
    case BS_CHECKBOX: return Kind::Check;
    case BS_AUTOCHECKBOX: return Kind::AutoCheck;
    case BS_GROUPBOX: return Kind::Group;
    }
    return Kind::Push;
}

class Button : public Control {
public:
    UINT check = BST_UNCHECKED;
    // Set by a button down and cleared by the next button up; a release that finds it false is
    // ignored.
    bool pressed = false;

    bool takesFocus(HWND hwnd) const override { return kindOf(hwnd->style) != Kind::Group; }

    void paint(HWND hwnd, Canvas& c) override
    {
        Kind kind = kindOf(hwnd->style);
        bool focused = focusWindow() == hwnd;
        Style base;
        if (!hwnd->enabled)
            base.attr |= AttrDim;
        c.fill(0, 0, c.width(), c.height(), Style{});
        int mnemonic;
        std::u16string label = labelText(hwnd->text, &mnemonic);
        int y = std::max(0, (c.height() - 1) / 2);
        switch (kind) {
        case Kind::Push:
        case Kind::DefPush: {
            bool def = kind == Kind::DefPush;
            const char16_t* open = def ? u"< " : u"[ ";
            // The spaced form needs four cells beyond the label. "OK" in six cells shows as "[ OK
            // ]"; in five it becomes "[OK]", starting at (5 - 4) / 2 = 0.
            const char16_t* close = def ? u" >" : u" ]";
            // Without room for the spaces the brackets hug the label.
            if (int(label.size()) + 4 > c.width()) {
                open = def ? u"<" : u"[";
                close = def ? u">" : u"]";
            }
            std::u16string shown = std::u16string(open) + label + close;
            int x = std::max(0, (c.width() - int(shown.size())) / 2);
            Style s = base;
            if (def)
                s.attr |= AttrBold;
            if (focused || pressed)
                s.attr |= AttrReverse;
            // The mnemonic's index counts from the start of the label, so it moves right by the
            // opening bracket: two cells with the space, one without. A negative index means no
            // mnemonic and is passed on as -1.
            int lead = int(std::u16string_view(open).size());
            drawLabel(c, x, y, shown, mnemonic >= 0 ? mnemonic + lead : -1, s, c.width() - x);
            break;
        }
        case Kind::Check:
        case Kind::AutoCheck: {
            c.text(0, y, std::u16string_view(check == BST_CHECKED ? u"[x]" : u"[ ]"), base, c.width());
            Style s = base;
            if (focused)
                s.attr |= AttrReverse;
            // Three cells of check mark and one blank come before the label.
            drawLabel(c, 4, y, label, mnemonic, s, c.width() - 4);
            break;
        }
        case Kind::Group:
            // The frame goes first because the label is written over its top row.
            c.frame(0, 0, c.width(), c.height(), base);
            drawLabel(c, 1, 0, label, mnemonic, base, c.width() - 2);
            break;
        }
    }

    std::string describe(HWND hwnd) const override
    {
        switch (kindOf(hwnd->style)) {
        case Kind::Push: return "push";
        case Kind::DefPush: return "default push";
        case Kind::Check:
        case Kind::AutoCheck: return "check " + std::to_string(check);
        case Kind::Group: return "group";
        }
        return {};
    }
};

// The cast is unchecked, so hwnd must be a button window. The result is null until WM_CREATE has
// stored the control.
Button* buttonOf(HWND hwnd) { return static_cast<Button*>(hwnd->control.get()); }

// Toggles before sending, so a parent that asks for BM_GETCHECK while handling BN_CLICKED gets the
// new state. A plain BS_CHECKBOX keeps its state until BM_SETCHECK changes it. The parent may
// destroy the button in its handler, so nothing touches the button after the message.
void click(HWND hwnd)
{
    Button* b = buttonOf(hwnd);
    if (kindOf(hwnd->style) == Kind::Group)
        return;
    if (kindOf(hwnd->style) == Kind::AutoCheck) {
        b->check = b->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        invalidate();
    }
    if (HWND parent = GetParent(hwnd))
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(hwnd->id, BN_CLICKED), LPARAM(hwnd));
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CREATE) {
        hwnd->control = std::make_unique<Button>();
        return 0;
    }
    Button* b = buttonOf(hwnd);
    if (!b)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case BM_GETCHECK: return b->check;
    case BM_SETCHECK:
        // Values other than BST_CHECKED, the indeterminate state included, are stored as
        // unchecked. The parent is not notified.
        b->check = wParam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
        invalidate();
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && hwnd->enabled)
            click(hwnd);
        return 0;
    case WM_LBUTTONDOWN:
        // The press happens on release, so that a dialog closed by it does
        // not leave the release to whatever window lies beneath.
        b->pressed = true;
        setCapture(hwnd);
        invalidate();
        return 0;
    case WM_LBUTTONUP: {
        if (!b->pressed)
            return 0;
        // The press and the capture are both ended before click(), because the parent's handler
        // may run for long or open another window.
        b->pressed = false;
        if (captureWindow() == hwnd)
            setCapture(nullptr);
        invalidate();
        RECT r;
        GetClientRect(hwnd, &r);
        // The cast to SHORT keeps the sign: a release one pixel left of the button arrives as
        // 0xFFFF and must read as -1.
        int x = SHORT(LOWORD(lParam)), y = SHORT(HIWORD(lParam));
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom && hwnd->enabled)
            click(hwnd);
        return 0;
    }
    case WM_KILLFOCUS:
    case WM_SETFOCUS:
    case WM_ENABLE: invalidate(); return 0;
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
        invalidate();
        return r;
    }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void registerButtonClass()
{
    WindowClass cls;
    cls.name = kButtonClass;
    cls.proc = ButtonProc;
    cls.builtin = true;
    registerClass(cls);
}

}  // namespace dev
