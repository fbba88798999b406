// Popup menus: a framed box of items at a screen point, run in its own
// modal loop with the mouse captured, chosen by keys or by a tap. Used by
// TrackPopupMenuEx and by the menu bar. Up and Down move over separators and
// grayed items, Enter or an item's "&" letter chooses, Esc closes; a tap on
// an item chooses it, a tap outside closes the popup with nothing chosen.
//
// describe(): "popup", then one line per item: ">" on the highlighted one,
// "*" when checked, then the text and the command, or "-" for a separator.
#include "core.h"

#include <algorithm>

namespace dev {

namespace {

constexpr char16_t kPopupClass[] = u"ZebPopupMenu";

// Menu text as shown, and the letter its "&" marks (0 for none).
std::u16string displayText(const std::u16string& s) { return labelText(s, nullptr); }

// labelText reports where the marked letter ends up in the shown text, or a negative index when
// there is none. The 0 returned then can't match a typed key, because character() drops everything
// below a space.
char16_t mnemonicOf(const std::u16string& s)
{
    int mark;
    std::u16string text = labelText(s, &mark);
    return mark >= 0 ? text[size_t(mark)] : 0;
}

// Folds only ASCII a to z, so "e" (101) becomes "E" (69); an accented letter has to be typed in
// the case the menu text uses.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// An item that opens a popup counts as selectable too. Keys, letters and taps all go through this
// test.
bool selectable(const MenuItem& item) { return !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }

// The control inside one popup window. Input ends in finish(), which writes the result through
// outcome_ and done_; both point at locals of the runPopup call that opened the window, and that
// call passes done on to the modal loop. Scrolling is settled separately, by PopupProc after each
// message it handles.
class PopupMenu : public Control {
public:
    PopupMenu(HMENU menu, PopupOutcome* outcome, bool* done, bool navigable)
        : menu_(menu), outcome_(outcome), done_(done), navigable_(navigable)
    {
        // Starting from -1 makes item 0 the first one tried. If nothing can be selected, sel_
        // stays -1 and no row is highlighted.
        sel_ = nextSelectable(-1, 1);
    }

    bool takesFocus(HWND) const override { return true; }

    void paint(HWND, Canvas& c) override
    {
        Style plain;
        c.fill(0, 0, c.width(), c.height(), plain);
        c.frame(0, 0, c.width(), c.height(), plain);
        // The menu can be destroyed while its box is open, so the handle is checked before its
        // items are read; only the empty frame is drawn then.
        if (!isLiveMenu(menu_))
            return;
        int inner = c.width() - 2;
        int rows = c.height() - 2;
        for (int r = 0; r < rows; r++) {
            int i = top_ + r;
            if (i >= int(menu_->items.size()))
                break;
            const MenuItem& item = menu_->items[size_t(i)];
            int y = 1 + r;
            if (item.flags & MF_SEPARATOR) {
                for (int x = 0; x < inner; x++)
                    c.text(1 + x, y, std::string_view(glyph("sep")), plain, 1);
                continue;
            }
            Style s = plain;
            if (item.flags & (MF_GRAYED | MF_DISABLED))
                s.attr |= AttrDim;
            if (i == sel_)
                s.attr |= AttrReverse;
            c.fill(1, y, inner, 1, s);
            if (item.flags & MF_CHECKED)
                c.text(2, y, std::string_view(glyph("check")), s, 1);
            // The letter that chooses the item is underlined, as in a dialog.
            int mark;
            std::u16string text = labelText(item.text, &mark);
            // Text starts at column 4. In a box 18 wide inner is 16, which leaves 12 cells, or 10
            // when the arrow at column 15 and the gap before it are needed.
            drawLabel(c, 4, y, text, mark, s, std::max(0, inner - 4 - (item.popup ? 2 : 0)));
            if (item.popup)
                c.text(inner - 1, y, std::string_view(glyph("right")), s, 1);
        }
        if (top_ > 0)
            c.text(c.width() - 2, 0, std::string_view(glyph("up")), plain, 1);
        if (top_ + rows < int(menu_->items.size()))
            c.text(c.width() - 2, c.height() - 1, std::string_view(glyph("down")), plain, 1);
    }

    std::string describe(HWND) const override
    {
        std::string out = "popup";
        if (!isLiveMenu(menu_))
            return out;
        for (size_t i = 0; i < menu_->items.size(); i++) {
            const MenuItem& item = menu_->items[i];
            out += '\n';
            out += int(i) == sel_ ? '>' : ' ';
            out += (item.flags & MF_CHECKED) ? '*' : ' ';
            if (item.flags & MF_SEPARATOR)
                out += "-";
            else
                out += toUtf8(displayText(item.text)) + "\t" + std::to_string(item.id);
        }
        return out;
    }

    LRESULT key(HWND hwnd, UINT vk)
    {
        switch (vk) {
        case VK_UP: move(-1); break;
        case VK_DOWN: move(1); break;
        case VK_HOME: select(nextSelectable(-1, 1)); break;
        // Starts one past the end: with 5 items the search begins at 5 and tries 4 first.
        case VK_END: select(nextSelectable(int(itemCount()), -1)); break;
        case VK_RETURN: activate(hwnd, sel_); break;
        case VK_ESCAPE: finish(PopupEnd::Cancelled, 0); break;
        case VK_LEFT:
            if (navigable_)
                finish(PopupEnd::NavLeft, 0);
            break;
        case VK_RIGHT:
            // An item's own popup takes precedence over moving to the neighbour's popup.
            if (sel_ >= 0 && menu_->items[size_t(sel_)].popup)
                activate(hwnd, sel_);
            else if (navigable_)
                finish(PopupEnd::NavRight, 0);
            break;
        }
        return 0;
    }

    LRESULT character(HWND hwnd, char16_t ch)
    {
        if (ch < u' ')
            return 0;
        // When several items share a letter, the first selectable one in menu order wins. Items of
        // nested popups are not searched.
        for (size_t i = 0; i < itemCount(); i++) {
            const MenuItem& item = menu_->items[i];
            if (selectable(item) && upper(mnemonicOf(item.text)) == upper(ch)) {
                activate(hwnd, int(i));
                break;
            }
        }
        return 0;
    }

    LRESULT tap(HWND hwnd, int x, int y)
    {
        CellRect box = windowCells(hwnd);
        int col = pxToCol(x), row = pxToRow(y);
        // Coordinates are relative to this box, so a press to its left or above is negative.
        // Adding the box's origin gives screen cells, which the menu bar compares with its own:
        // box.x 10 and col -3 give 7.
        if (col < 0 || row < 0 || col >= box.w || row >= box.h) {
            outcome_->tapCol = box.x + col;
            outcome_->tapRow = box.y + row;
            finish(PopupEnd::TapOutside, 0);
            return 0;
        }
        // Row 0 is the frame, so with top_ at 2 a tap on row 1 means item 2. A tap on the frame
        // itself does nothing and leaves the popup open.
        int i = top_ + row - 1;
        if (row >= 1 && row < box.h - 1 && col >= 1 && col < box.w - 1 && i < int(itemCount()))
            activate(hwnd, i);
        return 0;
    }

private:
    size_t itemCount() const { return isLiveMenu(menu_) ? menu_->items.size() : 0; }

    // The item at from is not tested itself, so callers may pass -1 or the item count to search
    // from either end. Returns -1 when nothing is found.
    int nextSelectable(int from, int step) const
    {
        int n = int(itemCount());
        for (int i = from + step; i >= 0 && i < n; i += step)
            if (selectable(menu_->items[size_t(i)]))
                return i;
        return -1;
    }

    void move(int step)
    {
        int next = nextSelectable(sel_, step);
        // Down on the last of 5 items finds nothing at 5 and restarts from -1. With a single
        // selectable item this lands on it again.
        if (next < 0)  // wrap around
            next = nextSelectable(step > 0 ? -1 : int(itemCount()), step);
        select(next);
    }

    void select(int i)
    {
        if (i < 0)
            return;
        sel_ = i;
        invalidate();
    }

    void activate(HWND hwnd, int i)
    {
        // Callers pass indices unchecked: sel_ may be -1, and a tap may hit a separator or a
        // grayed item.
        if (i < 0 || size_t(i) >= itemCount() || !selectable(menu_->items[size_t(i)]))
            return;
        sel_ = i;
        const MenuItem& item = menu_->items[size_t(i)];
        if (!item.popup) {
            finish(PopupEnd::Chosen, item.id);
            return;
        }
        // A popup within a popup opens beside its item.
        CellRect box = windowCells(hwnd);
        HWND owner = hwnd->owner;
        // The nested loop below may outlast this window and its control, so members must not be
        // touched after it. The pointers are copied first; their targets live in the outer
        // runPopup call, which is still running.
        bool* done = done_;
        PopupOutcome* outcome = outcome_;
        PopupOutcome sub = runPopup(item.popup, box.x + box.w - 1, box.y + 1 + (i - top_), owner, false, false);
        // A choice or an outside tap closes the whole chain of popups. Cancelled is not passed on,
        // so Esc closes one level at a time.
        if (sub.end == PopupEnd::Chosen || sub.end == PopupEnd::TapOutside) {
            *outcome = sub;
            *done = true;
        }
    }

    void finish(PopupEnd end, UINT command)
    {
        outcome_->end = end;
        outcome_->command = command;
        *done_ = true;
    }

public:
    // Scrolls by the least needed: with 5 rows and top_ 0, selecting item 7 sets top_ to 3,
    // showing items 3 to 7.
    void keepVisible(int rows)
    {
        if (sel_ < 0)
            return;
        if (sel_ < top_)
            top_ = sel_;
        if (sel_ >= top_ + rows)
            top_ = sel_ - rows + 1;
    }

private:
    // Not owned: closing the popup leaves the menu alive.
    HMENU menu_;
    PopupOutcome* outcome_;
    bool* done_;
    bool navigable_;
    int sel_ = -1;
    int top_ = 0;
};

PopupMenu* popupOf(HWND hwnd) { return static_cast<PopupMenu*>(hwnd->control.get()); }

LRESULT PopupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    PopupMenu* pm = popupOf(hwnd);
    // The control is attached only after CreateWindowExW returns, so messages sent during creation
    // get default handling.
    if (!pm)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT r = 0;
    switch (msg) {
    case WM_KEYDOWN: r = pm->key(hwnd, UINT(wParam)); break;
    case WM_CHAR: r = pm->character(hwnd, char16_t(wParam)); break;
    // SHORT keeps the sign, without which a press left of or above the box would look like a large
    // positive one.
    case WM_LBUTTONDOWN: r = pm->tap(hwnd, SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam))); break;
    case WM_LBUTTONUP: break;  // the press chose already
    case WM_SETTINGCHANGE: {
        // The screen changed size: move the box back onto it.
        const Screen& s = screen();
        CellRect r = windowCells(hwnd);
        int x = std::clamp(r.x, 0, std::max(0, s.cols() - r.w));
        int y = std::clamp(r.y, kNavBarRows, std::max(kNavBarRows, s.rows() - r.h));
        MoveWindow(hwnd, x * kCellWidth, y * kCellHeight, r.w * kCellWidth, r.h * kCellHeight, TRUE);
        break;
    }
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    // Handling a message may have run a nested popup's loop, during which this window can go away;
    // pm is therefore not reused and the control is fetched again.
    if (isLive(hwnd) && hwnd->control) {
        CellRect box = windowCells(hwnd);
        popupOf(hwnd)->keepVisible(box.h - 2);
    }
    return r;
}

int textWidth(const std::u16string& s) { return int(displayText(s).size()); }

}  // namespace

void registerPopupMenuClass()
{
    WindowClass cls;
    cls.name = kPopupClass;
    cls.proc = PopupProc;
    cls.builtin = true;
    registerClass(cls);
}

PopupOutcome runPopup(HMENU menu, int col, int row, HWND owner, bool upwards, bool navigable)
{
    PopupOutcome outcome;
    if (!isLiveMenu(menu) || menu->items.empty())
        return outcome;
    registerBuiltinClasses();

    // Frame, a check-mark column, the longest text, a popup arrow.
    int longest = 0;
    bool arrows = false;
    for (const MenuItem& item : menu->items) {
        longest = std::max(longest, textWidth(item.text));
        arrows = arrows || item.popup;
    }
    const Screen& scr = screen();
    // Mirrors the columns in paint(): a longest text of 10 gives 16 cells, or 18 when some item
    // has an arrow.
    int w = std::min(longest + 6 + (arrows ? 2 : 0), std::max(scr.cols(), 4));
    int room = std::max(scr.rows() - kNavBarRows, 3);
    // Items beyond the available rows are reached by scrolling.
    int h = std::min(int(menu->items.size()) + 2, room);
    int x = std::clamp(col, 0, std::max(0, scr.cols() - w));
    // Upwards, row is the first row below the box: row 20 and height 6 cover rows 14 to 19.
    int y = upwards ? row - h : row;
    y = std::clamp(y, kNavBarRows, std::max(kNavBarRows, scr.rows() - h));

    // Focus and capture are read before the window is created, so neither can name the new box.
    HWND prevFocus = focusWindow();
    HWND prevCapture = captureWindow();
    HWND hwnd = CreateWindowExW(0, kPopupClass, u"", WS_POPUP, x * kCellWidth, y * kCellHeight, w * kCellWidth,
                                h * kCellHeight, owner, nullptr, nullptr, nullptr);
    if (!hwnd)
        return outcome;
    bool done = false;
    hwnd->navBarSkip = true;
    hwnd->control = std::make_unique<PopupMenu>(menu, &outcome, &done, navigable);
    runPopupWindow(hwnd, owner, prevFocus, prevCapture, done);
    return outcome;
}

// Returns 0 when nothing was chosen, which a chosen item whose command is 0 can't be told from.
UINT trackPopup(HMENU menu, int col, int row, HWND owner, bool upwards)
{
    PopupOutcome o = runPopup(menu, col, row, owner, upwards, false);
    return o.end == PopupEnd::Chosen ? o.command : 0;
}

}  // namespace dev

using namespace dev;

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, void*)
{
    if (!isLiveMenu(menu))
        return FALSE;
    UINT command = trackPopup(menu, pxToCol(x), pxToRow(y), owner, false);
    if (flags & TPM_RETURNCMD)
        return BOOL(command);
    // The owner may have been destroyed while the popup was open, so it is checked only now.
    // Without TPM_RETURNCMD the result is TRUE even if nothing was chosen.
    if (command && isLive(owner))
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return TRUE;
}
