// Combo boxes: a drop-down list (CBS_DROPDOWNLIST, not editable) or an edit
// field with a list (CBS_DROPDOWN), the list kept sorted with CBS_SORT.
// Up and Down, or a notch of the wheel over the closed box, change the
// selection in place; Alt+Down, F4 or a tap on the arrow (on a drop-down
// list, anywhere on it) opens the list over the dialog in its own modal
// loop, where Up, Down, the wheel, Enter and taps choose and Esc closes.
// Enter on the closed box is the dialog's: it presses the default button.
// Typing a letter in a drop-down list jumps to the next item that starts
// with it.
#include "core.h"

#include <algorithm>

namespace dev {
namespace {

constexpr char16_t kComboClass[] = u"COMBOBOX";
constexpr char16_t kDropListClass[] = u"ZebComboList";
constexpr int kEditId = 1001;  // the platform's id of a combo box's edit
// The function keys have consecutive codes, so F4 is three after F1.
constexpr WPARAM kVkF4 = VK_F1 + 3;

// Folds ASCII letters only ("a", 0x61, becomes "A", 0x41); other characters compare by their
// UTF-16 code unit.
char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// Case-insensitive order, as the platform sorts a list.
int compareNoCase(std::u16string_view a, std::u16string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        char16_t x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With equal beginnings the shorter text sorts first: "AB" before "abc".
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

struct Item {
    std::u16string text;
    LPARAM data = 0;
};

// The state of one combo box, owned by its window's control pointer. sel is -1 or an index into
// items, so whatever adds or removes entries must adjust it too.
class Combo : public Control {
public:
    std::vector<Item> items;
    int sel = -1;
    HWND edit = nullptr;  // the field of an editable one
    bool open = false;
    bool pressed = false;
    bool settingText = false;

    // The low two bits of the style hold the kind of box as a number, not as separate flags, so
    // they are compared whole.
    bool editable(HWND hwnd) const { return (hwnd->style & 3) != CBS_DROPDOWNLIST; }
    bool valid(int i) const { return i >= 0 && i < int(items.size()); }

    DialogKeys dialogKeys(HWND) const override { return DialogKeys::WantsArrows; }

    void paint(HWND hwnd, Canvas& c) override
    {
        int w = c.width();
        if (w <= 0 || c.height() <= 0)
            return;
        Style field{kDefaultColor, kDefaultColor, AttrUnderline};
        if (!hwnd->enabled)
            field.attr |= AttrDim;
        c.fill(0, 0, w, c.height(), Style{});
        c.fill(0, 0, w, 1, field);
        if (!editable(hwnd)) {
            Style s = field;
            if (focusWindow() == hwnd)
                s.attr |= AttrReverse;
            // The last column is left out, since the arrow is drawn there. An editable box draws
            // no text here: its edit child does that.
            c.fill(0, 0, std::max(0, w - 1), 1, s);
            if (valid(sel))
                c.text(0, 0, items[size_t(sel)].text, s, std::max(0, w - 1));
        }
        c.text(w - 1, 0, std::string_view(glyph("down")), field, 1);
    }

    std::string describe(HWND hwnd) const override
    {
        std::string out = "sel " + std::to_string(sel) + " items=";
        for (size_t i = 0; i < items.size(); i++)
            out += (i ? "|" : "") + toUtf8(items[i].text);
        if (editable(hwnd))
            out += "\nedit=" + toUtf8(isLive(edit) ? edit->text : std::u16string());
        if (open)
            out += "\nopen";
        return out;
    }
};

// The cast is unchecked, so hwnd must be a window of the combo class. The result is null until
// createCombo() has attached the Combo.
Combo* comboOf(HWND hwnd) { return static_cast<Combo*>(hwnd->control.get()); }

// Sends the notification to the parent as WM_COMMAND, with the id in the low word and the code in
// the high one. The parent's handler runs before this returns and may change or destroy the box,
// so callers do this last.
void notify(HWND hwnd, WORD code)
{
    if (HWND parent = GetParent(hwnd))
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(hwnd->id, code), LPARAM(hwnd));
}

// settingText marks the change as the program's own: an EN_CHANGE that comes back meanwhile is not
// passed on to the parent as CBN_EDITCHANGE.
void setEditText(Combo* cb, const std::u16string& text)
{
    if (!isLive(cb->edit))
        return;
    cb->settingText = true;
    SetWindowTextW(cb->edit, text.c_str());
    cb->settingText = false;
}

// Selects item i (-1 for none) and shows it.
void select(HWND hwnd, Combo* cb, int i)
{
    // An index out of range counts as no selection, which keeps sel either -1 or valid.
    cb->sel = cb->valid(i) ? i : -1;
    std::u16string text = cb->valid(cb->sel) ? cb->items[size_t(cb->sel)].text : std::u16string();
    if (cb->editable(hwnd)) {
        setEditText(cb, text);
        // The range 0 to -1 selects the whole text, so that typing replaces it.
        if (isLive(cb->edit))
            SendMessageW(cb->edit, EM_SETSEL, 0, -1);
    }
    hwnd->text = text;
    invalidate();
}

// A choice by the user: selects and tells the parent when it changed.
void choose(HWND hwnd, Combo* cb, int i)
{
    if (!cb->valid(i))
        return;
    // Read before select() overwrites it; choosing the entry already selected sends no
    // notification.
    int old = cb->sel;
    select(hwnd, cb, i);
    if (old != i)
        notify(hwnd, CBN_SELCHANGE);
}

// The next item after `from` (wrapping) whose text starts with c.
int findByLetter(const std::vector<Item>& items, int from, char16_t c)
{
    int n = int(items.size());
    // Runs up to k = n so that `from` itself is tried last: with four items and from 2 the order
    // is 3, 0, 1, 2. From -1 it starts at item 0.
    for (int k = 1; k <= n; k++) {
        int i = ((from < 0 ? -1 : from) + k) % n;
        if (!items[size_t(i)].text.empty() && fold(items[size_t(i)].text[0]) == fold(c))
            return i;
    }
    return -1;
}

// Finds the whole text, ignoring ASCII case, starting after `start` and wrapping round to it. A
// start out of range means from the top.
int findExact(const std::vector<Item>& items, int start, std::u16string_view text)
{
    int n = int(items.size());
    if (n == 0)
        return CB_ERR;
    if (start < 0 || start >= n)
        start = -1;
    for (int k = 1; k <= n; k++) {
        int i = (start + k) % n;
        if (compareNoCase(items[size_t(i)].text, text) == 0)
            return i;
    }
    return CB_ERR;
}

// ---------------------------------------------------------------- the open list

class DropList : public Control {
public:
    // choice and done point at locals of dropDown(), which must outlive this list; finish()
    // reports through them.
    DropList(HWND combo, int hot, int* choice, bool* done) : combo_(combo), hot_(hot), choice_(choice), done_(done) {}

    // The entries are read from the combo box on each call, not copied, so changes made while the
    // list is open show up. Null once the box is gone.
    const std::vector<Item>* items() const
    {
        return isLive(combo_) && combo_->control ? &comboOf(combo_)->items : nullptr;
    }
    int count() const { return items() ? int(items()->size()) : 0; }
    // The frame takes two rows of the window; at least one row is assumed, so that paging always
    // moves.
    int rows(HWND hwnd) const { return std::max(1, windowCells(hwnd).h - 2); }

    // Scrolls just far enough to show the hot item: with 5 rows, top 0 and hot 7, top becomes 3
    // and items 3 to 7 show. The clamp then avoids blank rows at the end when the list has enough
    // items.
    void keepVisible(HWND hwnd)
    {
        int r = rows(hwnd);
        if (hot_ < top_)
            top_ = hot_;
        if (hot_ >= top_ + r)
            top_ = hot_ - r + 1;
        top_ = std::clamp(top_, 0, std::max(0, count() - r));
    }

    void paint(HWND hwnd, Canvas& c) override
    {
        Style plain;
        c.fill(0, 0, c.width(), c.height(), plain);
        c.frame(0, 0, c.width(), c.height(), plain);
        const std::vector<Item>* list = items();
        if (!list)
            return;
        // Needed here as well as in move(): a list opens with top 0 even when its selected item
        // lies further down.
        keepVisible(hwnd);
        int r = rows(hwnd);
        for (int k = 0; k < r && top_ + k < int(list->size()); k++) {
            int i = top_ + k;
            Style s = plain;
            if (i == hot_)
                s.attr |= AttrReverse;
            c.fill(1, 1 + k, c.width() - 2, 1, s);
            c.text(1, 1 + k, (*list)[size_t(i)].text, s, std::max(0, c.width() - 2));
        }
        if (top_ > 0)
            c.text(c.width() - 2, 0, std::string_view(glyph("up")), plain, 1);
        if (top_ + r < int(list->size()))
            c.text(c.width() - 2, c.height() - 1, std::string_view(glyph("down")), plain, 1);
    }

    std::string describe(HWND) const override { return "droplist hot=" + std::to_string(hot_); }

    // Moves only the highlight, stopping at both ends; the box's selection stays as it is until
    // finish() reports a choice.
    void move(HWND hwnd, int to)
    {
        if (count() == 0)
            return;
        hot_ = std::clamp(to, 0, count() - 1);
        keepVisible(hwnd);
        invalidate();
    }

    void key(HWND hwnd, WPARAM vk, bool alt)
    {
        int page = rows(hwnd);
        // Alt with an arrow closes the list and takes the hot item, as Enter and F4 do. Esc and
        // Tab finish with -1, which leaves the selection alone.
        if (alt && (vk == VK_UP || vk == VK_DOWN)) {
            finish(hot_);
            return;
        }
        switch (vk) {
        case VK_UP: move(hwnd, hot_ - 1); break;
        case VK_DOWN: move(hwnd, hot_ + 1); break;
        case VK_PRIOR: move(hwnd, hot_ - page); break;
        case VK_NEXT: move(hwnd, hot_ + page); break;
        case VK_HOME: move(hwnd, 0); break;
        case VK_END: move(hwnd, count() - 1); break;
        case VK_RETURN:
        case kVkF4: finish(hot_); break;
        case VK_ESCAPE:
        case VK_TAB: finish(-1); break;
        }
    }

    void letter(HWND hwnd, char16_t c)
    {
        if (const std::vector<Item>* list = items()) {
            int i = findByLetter(*list, hot_, c);
            if (i >= 0)
                move(hwnd, i);
        }
    }

    // Item under a point in the list's client pixels, -1 for the frame,
    // -2 outside the list.
    int itemAt(HWND hwnd, int x, int y) const
    {
        CellRect r = windowCells(hwnd);
        int col = pxToCol(x), row = pxToRow(y);
        if (col < 0 || row < 0 || col >= r.w || row >= r.h)
            return -2;
        // Row 0 is the frame, so row 1 shows item top_: with top_ at 3, row 2 is item 4.
        int i = top_ + row - 1;
        if (row < 1 || row > rows(hwnd) || col < 1 || col >= r.w - 1 || i >= count())
            return -1;
        return i;
    }

    // A tap chooses the item it is released on; a tap outside the list
    // closes it.
    void press(HWND hwnd, int x, int y)
    {
        // Remembers where the tap began; release() acts only when it ends on the same item, or
        // when both ends lie outside the list.
        downAt_ = itemAt(hwnd, x, y);
        if (downAt_ >= 0)
            move(hwnd, downAt_);
    }
    void release(HWND hwnd, int x, int y)
    {
        int at = itemAt(hwnd, x, y);
        // Dragging from one item to another, or letting go on the frame, chooses nothing and
        // leaves the list open.
        if (at >= 0 && at == downAt_)
            finish(at);
        else if (at == -2 && downAt_ == -2)
            finish(-1);
        downAt_ = -1;
    }

private:
    void finish(int choice)
    {
        *choice_ = choice;
        *done_ = true;
    }

    HWND combo_;
    int hot_;
    int top_ = 0;
    int downAt_ = -1;
    int* choice_;
    bool* done_;
};

DropList* dropOf(HWND hwnd) { return static_cast<DropList*>(hwnd->control.get()); }

// The modifier flags start at bit 16 of the key message's lParam. The unsigned cast keeps the
// shift from dragging in a sign bit.
bool altHeld(LPARAM keyData) { return ((uint64_t(keyData) >> 16) & ModAlt) != 0; }

LRESULT DropListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    DropList* d = dropOf(hwnd);
    // Messages sent while CreateWindowExW runs arrive before dropDown() attaches the DropList, so
    // they take the default path.
    if (!d)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_KEYDOWN: d->key(hwnd, wParam, altHeld(lParam)); return 0;
    // The wheel's turn is the signed high word; each message moves the highlight by one item,
    // whatever its size.
    case WM_MOUSEWHEEL: d->key(hwnd, SHORT(HIWORD(wParam)) > 0 ? VK_UP : VK_DOWN, false); return 0;
    case WM_CHAR:
        // Leaves out control characters and the space, and whatever does not fit one UTF-16 unit.
        if (wParam > 0x20 && wParam < 0x10000)
            d->letter(hwnd, char16_t(wParam));
        return 0;
    case WM_LBUTTONDOWN: d->press(hwnd, SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam))); return 0;
    case WM_LBUTTONUP: d->release(hwnd, SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam))); return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND topLevelOf(HWND hwnd)
{
    while (hwnd && hwnd->parent)
        hwnd = hwnd->parent;
    return hwnd;
}

// Opens the list below the combo box (above it when there is no room
// below) and lets the user choose.
void dropDown(HWND hwnd, Combo* cb)
{
    // The open flag stops a second list from being opened while the modal loop of the first still
    // runs.
    if (cb->open || cb->items.empty() || !hwnd->enabled)
        return;
    const Screen& s = screen();
    CellRect at = windowCells(hwnd);
    int longest = 0;
    for (const Item& it : cb->items)
        longest = std::max(longest, int(it.text.size()));
    // At least as wide as the box, and wide enough for the longest text plus the frame's two
    // columns: a box of 10 with a text of 14 gives 16. The screen's width limits it.
    int w = std::min(std::max(at.w, longest + 2), std::max(s.cols(), 3));
    int below = s.rows() - (at.y + 1);
    int above = at.y - kNavBarRows;
    int want = int(cb->items.size()) + 2;
    int x = std::clamp(at.x, 0, std::max(0, s.cols() - w));
    int y, h;
    // Below is taken when it has room for the whole list or for 5 rows, or is no smaller than
    // above. On 24 rows with the box at row 20, 3 rows are left below; ten entries want 12, so the
    // list goes above, where it takes rows 8 to 19 if they are free.
    if (below >= std::min(want, 5) || below >= above) {
        y = at.y + 1;
        h = std::min(want, std::max(below, 3));
    } else {
        h = std::min(want, std::max(above, 3));
        y = at.y - h;
    }
    registerBuiltinClasses();
    HWND owner = topLevelOf(hwnd);
    int choice = -1;
    bool done = false;
    HWND list = CreateWindowExW(0, kDropListClass, u"", WS_POPUP, x * kCellWidth, y * kCellHeight, w * kCellWidth,
                                h * kCellHeight, owner, nullptr, nullptr, nullptr);
    // Checked before open is set, so a failed creation leaves the box able to try again.
    if (!list)
        return;
    // Keeps the owner's title in the navigation bar while the list is active.
    list->navBarSkip = true;
    // The highlight starts on the selected entry, or on the first when none is selected.
    list->control = std::make_unique<DropList>(hwnd, std::max(cb->sel, 0), &choice, &done);
    cb->open = true;
    invalidate();
    ShowWindow(list, SW_SHOW);
    bringToTop(list);
    setFocusWindow(list);
    // With the capture, taps outside the list reach it too; itemAt() answers -2 for them and
    // release() closes the list.
    setCapture(list);

    // Blocks here, handling events, until the list reports or the combo box itself is destroyed.
    runModalLoop(list, owner, [&] { return done || !isLive(hwnd); });

    if (captureWindow() == list)
        setCapture(nullptr);
    if (isLive(list))
        DestroyWindow(list);
    // The Combo goes with its window, so cb may dangle after the loop; it is fetched again only
    // once the window is known to live.
    if (!isLive(hwnd))
        return;
    cb = comboOf(hwnd);
    cb->open = false;
    SetFocus(hwnd);
    // Comes after the list is gone and the focus is back, because the parent's CBN_SELCHANGE
    // handler runs inside this call.
    if (choice >= 0)
        choose(hwnd, cb, choice);
    invalidate();
}

// ---------------------------------------------------------------- the combo box

void step(HWND hwnd, Combo* cb, int delta)
{
    int n = int(cb->items.size());
    if (n == 0)
        return;
    // Without a selection a step in either direction picks the first entry. Otherwise it stops at
    // the ends: with 5 entries, 8 down from entry 3 lands on 4. A step that changes nothing tells
    // the parent nothing.
    int next = cb->sel < 0 ? 0 : std::clamp(cb->sel + delta, 0, n - 1);
    if (next != cb->sel)
        choose(hwnd, cb, next);
}

// The message carries no buffer size: out must hold the length CB_GETLBTEXTLEN gives plus one unit
// for the closing zero.
LRESULT copyItem(const Combo* cb, int i, LPWSTR out)
{
    if (!cb->valid(i) || !out)
        return CB_ERR;
    const std::u16string& t = cb->items[size_t(i)].text;
    std::copy(t.begin(), t.end(), out);
    out[t.size()] = 0;
    return LRESULT(t.size());
}

int insertAt(HWND hwnd, Combo* cb, int index, LPCWSTR text)
{
    // An index out of range appends; CB_INSERTSTRING relies on this for -1.
    if (index < 0 || index > int(cb->items.size()))
        index = int(cb->items.size());
    cb->items.insert(cb->items.begin() + index, Item{text ? std::u16string(text) : std::u16string(), 0});
    // Keeps the same entry selected: with sel 2, an insertion at 1 moves it to 3.
    if (cb->sel >= index)
        cb->sel++;
    invalidate();
    return index;
}

// ---------------------------------------------------------------- the procedure, by message group

// Each handler takes its group's messages: true, with what the message
// returns, for one of them; false for any other.

LRESULT createCombo(HWND hwnd)
{
    auto c = std::make_unique<Combo>();
    Combo* cb = c.get();
    // Attached before the edit child is created, so that messages reaching the box meanwhile find
    // their Combo. cb stays valid, since the move hands over ownership and not the object.
    hwnd->control = std::move(c);
    if (cb->editable(hwnd)) {
        int w = hwnd->rect.right - hwnd->rect.left, h = hwnd->rect.bottom - hwnd->rect.top;
        // One cell narrower than the box, which leaves the last column to the arrow.
        cb->edit = CreateWindowExW(0, u"EDIT", hwnd->text.c_str(), WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0,
                                   std::max(0, w - kCellWidth), std::min(h, kCellHeight), hwnd,
                                   HMENU(intptr_t(kEditId)), hwnd->instance, nullptr);
        // Returning -1 from WM_CREATE makes the creation of the box itself fail.
        if (!cb->edit)
            return -1;
    }
    return 0;
}

// The list's entries: added, inserted, deleted, selected, read and found.
bool listMessage(HWND hwnd, Combo* cb, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    LPCWSTR text = reinterpret_cast<LPCWSTR>(lParam);
    // The casts turn a -1 passed as an unsigned WPARAM back into -1.
    int index = int(intptr_t(wParam));
    switch (msg) {
    case CB_ADDSTRING: {
        std::u16string_view t = text ? std::u16string_view(text) : std::u16string_view();
        int at = int(cb->items.size());
        if (hwnd->style & CBS_SORT) {
            at = 0;
            // Passing over equal entries too puts a new one after them: "A" added to "a", "c"
            // lands at 1. The search relies on the list being in order already, which
            // CB_INSERTSTRING does not look after.
            while (at < int(cb->items.size()) && compareNoCase(cb->items[size_t(at)].text, t) <= 0)
                at++;
        }
        result = insertAt(hwnd, cb, at, text);
        return true;
    }
    case CB_INSERTSTRING:
        result = index > int(cb->items.size()) ? CB_ERR : insertAt(hwnd, cb, index, text);
        return true;
    case CB_DELETESTRING:
        if (!cb->valid(index)) {
            result = CB_ERR;
            return true;
        }
        cb->items.erase(cb->items.begin() + index);
        // Deleting the selected entry clears the selection and the text shown; deleting an earlier
        // one shifts sel down so that it stays on the same entry.
        if (cb->sel == index)
            select(hwnd, cb, -1);
        else if (cb->sel > index)
            cb->sel--;
        invalidate();
        result = LRESULT(cb->items.size());
        return true;
    case CB_RESETCONTENT:
        cb->items.clear();
        select(hwnd, cb, -1);
        result = 0;
        return true;
    case CB_GETCOUNT: result = LRESULT(cb->items.size()); return true;
    case CB_GETCURSEL: result = cb->sel; return true;
    case CB_SETCURSEL:
        // Uses select() and not choose(): a change made by the program sends no CBN_SELCHANGE. An
        // index of -1 clears the selection and still returns CB_ERR.
        select(hwnd, cb, index);
        result = cb->valid(index) ? index : CB_ERR;
        return true;
    case CB_GETLBTEXT: result = copyItem(cb, index, reinterpret_cast<LPWSTR>(lParam)); return true;
    case CB_GETLBTEXTLEN:
        result = cb->valid(index) ? LRESULT(cb->items[size_t(index)].text.size()) : CB_ERR;
        return true;
    case CB_SETITEMDATA:
        if (!cb->valid(index)) {
            result = CB_ERR;
            return true;
        }
        cb->items[size_t(index)].data = lParam;
        result = TRUE;
        return true;
    case CB_GETITEMDATA: result = cb->valid(index) ? cb->items[size_t(index)].data : CB_ERR; return true;
    case CB_FINDSTRINGEXACT:
        // Here index is the entry after which the search starts, -1 for the top.
        result = findExact(cb->items, index, text ? std::u16string_view(text) : std::u16string_view());
        return true;
    default: return false;
    }
}

// The text: the edit field's of an editable box, which these go to, else
// the selected entry's.
bool textMessage(HWND hwnd, Combo* cb, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    LPCWSTR text = reinterpret_cast<LPCWSTR>(lParam);
    switch (msg) {
    case WM_SIZE:
        // Keeps the edit child in step with the box, again one cell narrower for the arrow.
        if (isLive(cb->edit))
            MoveWindow(cb->edit, 0, 0, std::max(0, int(LOWORD(lParam)) - kCellWidth),
                       std::min(int(HIWORD(lParam)), kCellHeight), FALSE);
        result = 0;
        return true;
    case CB_LIMITTEXT:
        if (!isLive(cb->edit)) {
            result = CB_ERR;
            return true;
        }
        SendMessageW(cb->edit, EM_LIMITTEXT, wParam, 0);
        result = TRUE;
        return true;
    case EM_SETSEL:
    case EM_GETSEL:
    case EM_LIMITTEXT: result = isLive(cb->edit) ? SendMessageW(cb->edit, msg, wParam, lParam) : CB_ERR; return true;
    case WM_SETTEXT:
        if (isLive(cb->edit)) {
            setEditText(cb, text ? std::u16string(text) : std::u16string());
            // Copied back from the edit field, so that the box holds the text as the field took
            // it. The selected index does not change.
            hwnd->text = cb->edit->text;
            result = TRUE;
        } else {
            // A drop-down list can show only its own entries: a text that matches none is refused
            // with CB_ERR and the selection stays.
            int i = findExact(cb->items, -1, text ? std::u16string_view(text) : std::u16string_view());
            if (i != CB_ERR)
                select(hwnd, cb, i);
            result = i == CB_ERR ? CB_ERR : TRUE;
        }
        return true;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        result = isLive(cb->edit) ? SendMessageW(cb->edit, msg, wParam, lParam)
                                  : DefWindowProcW(hwnd, msg, wParam, lParam);
        return true;
    case WM_COMMAND:
        // Other notifications of the edit child end here and do not reach the parent. On EN_CHANGE
        // the box's text is always updated, but the parent hears of it only when setEditText() is
        // not the cause.
        if (isLive(cb->edit) && HWND(lParam) == cb->edit && HIWORD(wParam) == EN_CHANGE) {
            hwnd->text = cb->edit->text;
            if (!cb->settingText)
                notify(hwnd, CBN_EDITCHANGE);
        }
        result = 0;
        return true;
    default: return false;
    }
}

// Focus and keys: the arrows step through the entries, Alt+arrow and F4
// drop the list down, a letter selects by its first letter.
bool keyMessage(HWND hwnd, Combo* cb, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    switch (msg) {
    case WM_SETFOCUS:
        // An editable box hands the focus on to its field, with all the text selected.
        if (isLive(cb->edit)) {
            SetFocus(cb->edit);
            SendMessageW(cb->edit, EM_SETSEL, 0, -1);
        }
        invalidate();
        return true;
    case WM_KILLFOCUS:
    case WM_ENABLE: invalidate(); return true;
    case WM_KEYDOWN:
        // A disabled box swallows the key; true means handled, so no default handling follows.
        if (!hwnd->enabled)
            return true;
        if (altHeld(lParam) && (wParam == VK_UP || wParam == VK_DOWN)) {
            dropDown(hwnd, cb);
            return true;
        }
        switch (wParam) {
        case VK_UP: step(hwnd, cb, -1); break;
        case VK_DOWN: step(hwnd, cb, 1); break;
        case VK_PRIOR: step(hwnd, cb, -8); break;
        case VK_NEXT: step(hwnd, cb, 8); break;
        case VK_HOME:
            // From a selected entry, a step of the whole list's size is cut to the first or last
            // one. An editable box leaves both keys without effect here.
            if (!cb->editable(hwnd))
                step(hwnd, cb, -int(cb->items.size()));
            break;
        case VK_END:
            if (!cb->editable(hwnd))
                step(hwnd, cb, int(cb->items.size()));
            break;
        case kVkF4: dropDown(hwnd, cb); break;
        }
        return true;
    case WM_CHAR:
        if (!cb->editable(hwnd) && hwnd->enabled && wParam > 0x20 && wParam < 0x10000) {
            // The search starts after the current entry, so typing the same letter again walks
            // through all that begin with it.
            int i = findByLetter(cb->items, cb->sel, char16_t(wParam));
            if (i >= 0)
                choose(hwnd, cb, i);
        }
        return true;
    default: return false;
    }
}

// The mouse: the wheel steps, a tap drops the list down.
bool mouseMessage(HWND hwnd, Combo* cb, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    switch (msg) {
    case WM_MOUSEWHEEL:
        if (hwnd->enabled && !cb->open)
            step(hwnd, cb, SHORT(HIWORD(wParam)) > 0 ? -1 : 1);
        return true;
    case WM_LBUTTONDOWN:
        // The list opens on release, so the release does not land in it.
        cb->pressed = true;
        // The capture brings the release here even when the pointer has left the box by then.
        setCapture(hwnd);
        return true;
    case WM_LBUTTONUP: {
        // A release whose press did not land on this box opens nothing.
        if (!cb->pressed)
            return true;
        cb->pressed = false;
        // Let go before dropDown(), which gives the capture to the list and runs its own loop.
        if (captureWindow() == hwnd)
            setCapture(nullptr);
        RECT r;
        GetClientRect(hwnd, &r);
        int x = SHORT(LOWORD(lParam)), y = SHORT(HIWORD(lParam));
        // A tap dragged off the box before the release is called off.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            dropDown(hwnd, cb);
        return true;
    }
    default: return false;
    }
}

LRESULT ComboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Handled ahead of the rest, since the Combo the handlers need does not exist until this has
    // run.
    if (msg == WM_CREATE)
        return createCombo(hwnd);
    Combo* cb = comboOf(hwnd);
    if (!cb)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    // The first group that claims a message ends the chain, so result is its answer. Whatever a
    // group that returned false left in it goes unused.
    if (listMessage(hwnd, cb, msg, wParam, lParam, result) || textMessage(hwnd, cb, msg, wParam, lParam, result) ||
        keyMessage(hwnd, cb, msg, wParam, lParam, result) || mouseMessage(hwnd, cb, msg, wParam, lParam, result))
        return result;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// Registers both classes, the box and the list it opens; dropDown() needs the second to create its
// window.
void registerComboBoxClass()
{
    WindowClass cls;
    cls.name = kComboClass;
    cls.proc = ComboProc;
    cls.builtin = true;
    registerClass(cls);
    WindowClass list;
    list.name = kDropListClass;
    list.proc = DropListProc;
    list.builtin = true;
    registerClass(list);
}

}  // namespace dev
