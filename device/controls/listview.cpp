// The report-style list view: columns, items with sub-item texts, image,
// parameter and state, sorting by the caller's comparison, a small image
// list, colours, extended styles, and a header whose drag reorders only the
// display.
//
// Screen: the first row is the header; each row below is one item. A column
// takes its width in cells (0 or 1 pixel hides it) and keeps its last cell
// as a gap. A text longer than its cell ends in a "…" in the cell's last
// place, so a cut number never reads as a shorter one. The item's small
// image, when the list has one, is one cell and a space before the text of
// column 0. Selected rows are drawn in reverse video (the whole row with
// full-row select). The first column on screen stays in place when the
// columns scroll sideways, so every row still shows what it is; a "◀" in
// the header's gap after it and a "▶" at the header's right end ("<" and
// ">" without UTF-8) mark columns scrolled off that way; a scroll bar in
// the last cell column shows when the rows do not fit.
//
// Keys: Up, Down, PgUp, PgDn, Home, End move the focused row, which is also
// the one selected row; Enter taps it (NM_CLICK); with no row focused the
// first of them (Enter too) focuses row 0. Left and Right scroll the
// columns. F2 puts a cursor on the header: Left and Right move it, Enter
// taps the column under it (LVN_COLUMNCLICK), Esc, F2 or Down leave it.
// Mouse: a tap on a row focuses, selects and taps it; a tap on a header
// taps the column; a tap on "◀" or "▶" scrolls the columns as Left or
// Right does; a press on one header released on another moves the first
// to the second's place (with LVS_EX_HEADERDRAGDROP); a notch of the wheel
// is Up or Down.
//
// describe() gives the state in lines of tab-separated fields:
//   listview<TAB>columns=N<TAB>rows=M<TAB>top=T<TAB>page=P<TAB>ex=HEX<TAB>hscroll=H<TAB>header=C
//   col<TAB>i<TAB>display position<TAB>width px<TAB>left|right|center<TAB>sub-item<TAB>header text
//   row<TAB>i<TAB>state<TAB>image<TAB>param<TAB>cell of column 0<TAB>cell of column 1 ...
// one col line per column in insertion order, one row line per item in list
// order; state is "f" (focused) and/or "s" (selected), or "-"; header is the
// column under the header cursor, -1 for none; in texts a backslash, a tab
// and a line break are written "\\", "\t" and "\n".
#include "core.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace dev {
namespace {

// Image lists the list shares with others and must not destroy.
constexpr DWORD kShareImageLists = 0x0040;

struct Column {
    std::u16string text;
    int fmt = LVCFMT_LEFT;
    int cx = 0;
    int subItem = 0;
};

struct Item {
    std::vector<std::u16string> texts;  // by sub-item
    int image = 0;
    LPARAM param = 0;
    UINT state = 0;

    const std::u16string& text(int sub) const
    {
        static const std::u16string empty;
        return sub >= 0 && size_t(sub) < texts.size() ? texts[size_t(sub)] : empty;
    }
    void setText(int sub, LPCWSTR s)
    {
        if (texts.size() <= size_t(sub))
            texts.resize(size_t(sub) + 1);
        // In place: a text set again keeps the room it had.
        if (s)
            texts[size_t(sub)].assign(s);
        else
            texts[size_t(sub)].clear();
    }
};

// A column as laid out on screen: its number, first cell and width.
struct Span {
    int col;
    int x;
    int w;
};

int copyText(LPWSTR dst, int max, const std::u16string& src)
{
    if (!dst || max <= 0)
        return 0;
    int n = std::min(int(src.size()), max - 1);
    std::copy(src.begin(), src.begin() + n, dst);
    dst[n] = 0;
    return n;
}

std::string escaped(const std::u16string& s)
{
    std::string out;
    for (char c : toUtf8(s)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

class ListView : public Control {
public:
    std::vector<Column> columns;
    std::vector<int> order;  // display position -> column
    std::vector<Item> items;
    HIMAGELIST small = nullptr;
    HIMAGELIST normal = nullptr;
    COLORREF bk = kDefaultColor, textBk = kDefaultColor, text = kDefaultColor;
    DWORD ex = 0;
    int top = 0;            // first row shown
    int hscroll = 0;        // columns after the first scrolled off to the left
    int headerCursor = -1;  // column under the header cursor
    int pressed = -1;       // header pressed by the mouse, awaiting release
    DWORD style = 0;

    ~ListView() override
    {
        if (!(style & kShareImageLists)) {
            ImageList_Destroy(small);
            if (normal != small)
                ImageList_Destroy(normal);
        }
    }

    // ------------------------------------------------------------ geometry

    static int page(int h) { return std::max(1, h - 1); }
    int count() const { return int(items.size()); }
    int focused() const
    {
        for (int i = 0; i < count(); i++)
            if (items[size_t(i)].state & LVIS_FOCUSED)
                return i;
        return -1;
    }

    // Columns that take room, in display order.
    std::vector<int> shown() const
    {
        std::vector<int> out;
        for (int c : order)
            if (widthToCols(columns[size_t(c)].cx) > 0)
                out.push_back(c);
        return out;
    }

    bool scrollBar(int h) const { return count() > page(h); }
    int avail(int w, int h) const { return std::max(0, w - (scrollBar(h) ? 1 : 0)); }

    // The first shown column, then those after the hscroll scrolled off,
    // that start within the room; cut tells whether some are cut off at
    // the right.
    std::vector<Span> spans(int room, bool* cut = nullptr) const
    {
        std::vector<Span> out;
        std::vector<int> cols = shown();
        int x = 0;
        bool cutOff = false;
        for (size_t k = 0; k < cols.size(); k++) {
            if (k > 0 && k <= size_t(std::max(hscroll, 0)))
                continue;
            int w = widthToCols(columns[size_t(cols[k])].cx);
            if (x >= room) {
                cutOff = true;
                break;
            }
            out.push_back({cols[k], x, w});
            if (x + w > room)
                cutOff = true;
            x += w;
        }
        if (cut)
            *cut = cutOff;
        return out;
    }

    // The header cell that marks columns scrolled off to the left (the gap
    // after the first column), or -1.
    int leftMark(int room) const
    {
        if (hscroll <= 0)
            return -1;
        std::vector<Span> sp = spans(room);
        int x = sp.empty() ? 0 : sp[0].w - 1;
        return x >= 0 && x < room ? x : -1;
    }

    // Whether Right can scroll: a column is cut off at the right and one
    // is left after the one shown first beside the first column.
    bool moreRight(int room) const
    {
        bool cut = false;
        spans(room, &cut);
        return cut && hscroll + 2 < int(shown().size());
    }

    int columnAt(int cellX, int room) const
    {
        if (cellX < 0 || cellX >= room)
            return -1;
        for (const Span& s : spans(room))
            if (cellX >= s.x && cellX < s.x + s.w)
                return s.col;
        return -1;
    }

    void clampTop(int h)
    {
        int p = page(h);
        top = std::clamp(top, 0, std::max(0, count() - p));
    }

    void ensureVisible(int i, int h)
    {
        int p = page(h);
        if (i < top)
            top = i;
        else if (i >= top + p)
            top = i - p + 1;
        clampTop(h);
    }

    // ------------------------------------------------------------ state

    // Applies state bits to item i, keeping one focused item and, in a
    // single-selection list, one selected item.
    void setState(int i, UINT state, UINT mask)
    {
        Item& it = items[size_t(i)];
        UINT next = (it.state & ~mask) | (state & mask);
        bool single = (this->style & LVS_SINGLESEL) != 0;
        if ((next & LVIS_FOCUSED) && !(it.state & LVIS_FOCUSED))
            for (Item& o : items)
                o.state &= ~UINT(LVIS_FOCUSED);
        if (single && (next & LVIS_SELECTED) && !(it.state & LVIS_SELECTED))
            for (Item& o : items)
                o.state &= ~UINT(LVIS_SELECTED);
        it.state = next;
        invalidate();
    }

    // Focus and selection on one item alone, as a tap or a key gives.
    void pick(int i)
    {
        for (Item& o : items)
            o.state &= ~UINT(LVIS_FOCUSED | LVIS_SELECTED);
        items[size_t(i)].state |= LVIS_FOCUSED | LVIS_SELECTED;
        invalidate();
    }

    bool validSubItem(int sub) const
    {
        if (sub < 0 || sub > 255)
            return false;
        if (sub == 0 || size_t(sub) < columns.size())
            return true;
        for (const Column& c : columns)
            if (c.subItem == sub)
                return true;
        return false;
    }

    // Sorts the items by the caller's comparison of their parameters. A
    // merge sort of our own: stable, and safe with a comparison that is not
    // a consistent order (a NaN compares "less" both ways), where the
    // standard sorts may run out of their range.
    void sort(PFNLVCOMPARE compare, LPARAM value)
    {
        size_t n = items.size();
        std::vector<size_t> idx(n), tmp(n);
        std::iota(idx.begin(), idx.end(), 0);
        std::vector<LPARAM> params(n);
        for (size_t i = 0; i < n; i++)
            params[i] = items[i].param;
        for (size_t width = 1; width < n; width *= 2) {
            for (size_t lo = 0; lo < n; lo += 2 * width) {
                size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
                size_t a = lo, b = mid, k = lo;
                while (a < mid && b < hi)
                    tmp[k++] = compare(params[idx[a]], params[idx[b]], value) > 0 ? idx[b++] : idx[a++];
                while (a < mid)
                    tmp[k++] = idx[a++];
                while (b < hi)
                    tmp[k++] = idx[b++];
            }
            idx.swap(tmp);
        }
        // The comparison may have called back into the list; sort only what
        // is still there.
        if (items.size() != n)
            return;
        std::vector<Item> sorted;
        sorted.reserve(n);
        for (size_t i : idx)
            sorted.push_back(std::move(items[i]));
        items.swap(sorted);
        invalidate();
    }

    // ------------------------------------------------------------ painting

    void paint(HWND, Canvas& c) override
    {
        int w = c.width(), h = c.height();
        int room = avail(w, h);
        // Without colour the terminal's own colours stand for the list's.
        bool color = caps().color;
        COLORREF text = color ? this->text : kDefaultColor;
        COLORREF bk = color ? this->bk : kDefaultColor;
        COLORREF textBk = color ? this->textBk : kDefaultColor;
        Style back{text, bk, AttrNone};
        c.fill(0, 0, w, h, back);

        std::vector<Span> cols = spans(room);
        // The right mark takes the header's last cell, so a header it cuts
        // still ends in the cut mark before it; the cells of that column
        // keep within their header's width, not under the mark.
        bool right = moreRight(room) && room > 0;
        int headerRoom = right ? room - 1 : room;
        for (const Span& s : cols) {
            Style hs{kDefaultColor, kDefaultColor, uint8_t(AttrBold | AttrUnderline)};
            if (s.col == headerCursor)
                hs.attr |= AttrReverse;
            int vis = std::min(s.w, room - s.x);
            c.fill(s.x, 0, vis, 1, hs);
            cellText(c, s, 0, columns[size_t(s.col)].text, columns[size_t(s.col)].fmt, hs, headerRoom);
        }
        if (int mark = leftMark(room); mark >= 0)
            c.text(mark, 0, std::string_view(glyph("left")), Style{kDefaultColor, kDefaultColor, AttrBold}, 1);
        if (right)
            c.text(room - 1, 0, std::string_view(glyph("right")), Style{kDefaultColor, kDefaultColor, AttrBold}, 1);

        bool fullRow = (ex & LVS_EX_FULLROWSELECT) != 0;
        int p = page(h);
        for (int r = 0; r < p; r++) {
            int i = top + r;
            if (i >= count())
                break;
            const Item& it = items[size_t(i)];
            int y = 1 + r;
            Style rs{text, textBk != kDefaultColor ? textBk : bk, AttrNone};
            Style sel = rs;
            if (it.state & LVIS_SELECTED)
                sel.attr |= AttrReverse;
            else if (it.state & LVIS_FOCUSED)
                sel.attr |= AttrUnderline;
            if (fullRow)
                c.fill(0, y, room, 1, sel);
            for (const Span& s : cols) {
                const Column& col = columns[size_t(s.col)];
                Style cs = fullRow || col.subItem == 0 ? sel : rs;
                int vis = std::min(s.w, room - s.x);
                c.fill(s.x, y, vis, 1, cs);
                Span textSpan = s;
                if (col.subItem == 0 && small) {
                    if (it.image >= 0 && it.image < ImageList_GetImageCount(small) && s.w > 0)
                        drawIcon(c, s.x, y, small->images[size_t(it.image)], cs);
                    textSpan.x += 2;
                    textSpan.w -= 2;
                }
                cellText(c, textSpan, y, it.text(col.subItem), col.fmt, cs, headerRoom);
            }
        }

        if (scrollBar(h) && h > 1) {
            int track = h - 1;
            int thumb = std::max(1, track * p / std::max(count(), 1));
            int pos = (track - thumb) * top / std::max(1, count() - p);
            for (int y = 0; y < track; y++) {
                bool on = y >= pos && y < pos + thumb;
                c.text(w - 1, 1 + y, std::string_view(glyph(on ? "thumb" : "scroll")), Style{}, 1);
            }
        }
    }

    // The UTF-16 units of the first n characters of t (a surrogate pair is
    // one character, one cell).
    static size_t charUnits(const std::u16string& t, size_t i)
    {
        return t[i] >= 0xD800 && t[i] < 0xDC00 && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000 ? 2 : 1;
    }
    static size_t unitsOf(const std::u16string& t, int n)
    {
        size_t i = 0;
        for (int k = 0; k < n && i < t.size(); k++)
            i += charUnits(t, i);
        return i;
    }
    static int cellsOf(const std::u16string& t)
    {
        int n = 0;
        for (size_t i = 0; i < t.size(); i += charUnits(t, i))
            n++;
        return n;
    }

    // A cell's text within its span, aligned, keeping the span's last cell
    // as the gap to the next column; a text that does not fit ends in the
    // cut mark.
    static void cellText(Canvas& c, const Span& s, int y, const std::u16string& t, int fmt, Style st, int room)
    {
        int tw = s.w > 1 ? s.w - 1 : s.w;
        tw = std::min(tw, room - s.x);
        if (tw <= 0)
            return;
        int len = cellsOf(t);
        bool cut = len > tw;
        if (cut)
            len = tw;
        int x = s.x;
        if ((fmt & 3) == LVCFMT_RIGHT)
            x += tw - len;
        else if ((fmt & 3) == LVCFMT_CENTER)
            x += (tw - len) / 2;
        int shown = cut ? len - 1 : len;
        c.text(x, y, std::u16string_view(t).substr(0, unitsOf(t, shown)), st, shown);
        if (cut)
            c.text(x + len - 1, y, std::string_view(glyph("cut")), st, 1);
    }

    // Inside a dialog it keeps its arrows and Enter, which taps its row.
    DialogKeys dialogKeys(HWND) const override { return DialogKeys::WantsEnter; }

    std::string describe(HWND hwnd) const override
    {
        CellRect r = windowCells(hwnd);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", unsigned(ex));
        std::string out = "listview\tcolumns=" + std::to_string(columns.size()) +
                          "\trows=" + std::to_string(items.size()) + "\ttop=" + std::to_string(top) +
                          "\tpage=" + std::to_string(page(r.h)) + "\tex=" + hex +
                          "\thscroll=" + std::to_string(hscroll) + "\theader=" + std::to_string(headerCursor);
        for (size_t i = 0; i < columns.size(); i++) {
            const Column& c = columns[i];
            int pos = int(std::find(order.begin(), order.end(), int(i)) - order.begin());
            const char* fmt = (c.fmt & 3) == LVCFMT_RIGHT ? "right" : (c.fmt & 3) == LVCFMT_CENTER ? "center" : "left";
            out += "\ncol\t" + std::to_string(i) + "\t" + std::to_string(pos) + "\t" + std::to_string(c.cx) + "\t" +
                   fmt + "\t" + std::to_string(c.subItem) + "\t" + escaped(c.text);
        }
        for (size_t i = 0; i < items.size(); i++) {
            const Item& it = items[i];
            std::string state;
            if (it.state & LVIS_FOCUSED)
                state += 'f';
            if (it.state & LVIS_SELECTED)
                state += 's';
            if (state.empty())
                state = "-";
            out += "\nrow\t" + std::to_string(i) + "\t" + state + "\t" + std::to_string(it.image) + "\t" +
                   std::to_string(it.param);
            size_t cells = std::max<size_t>(columns.size(), 1);
            for (size_t k = 0; k < cells; k++)
                out += "\t" + escaped(it.text(k < columns.size() ? columns[k].subItem : 0));
        }
        return out;
    }
};

ListView* listOf(HWND hwnd)
{
    if (!hwnd->control && !hwnd->destroyed) {
        auto lv = std::make_unique<ListView>();
        lv->style = hwnd->style;
        hwnd->control = std::move(lv);
    }
    return static_cast<ListView*>(hwnd->control.get());
}

void notify(HWND hwnd, int code, int item, int subItem, POINT pt)
{
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = hwnd;
    nm.hdr.idFrom = UINT_PTR(hwnd->id);
    nm.hdr.code = code;
    nm.iItem = item;
    nm.iSubItem = subItem;
    nm.ptAction = pt;
    // Anything may happen inside, the list's own destruction included.
    SendMessageW(GetParent(hwnd), WM_NOTIFY, WPARAM(hwnd->id), LPARAM(&nm));
}

void tapRow(HWND hwnd, ListView* lv, int i, int subItem, POINT pt)
{
    lv->pick(i);
    notify(hwnd, NM_CLICK, i, subItem, pt);
}

void tapColumn(HWND hwnd, ListView* lv, int col)
{
    if (lv->style & LVS_NOSORTHEADER)
        return;
    notify(hwnd, LVN_COLUMNCLICK, -1, col, POINT{0, 0});
}

// Scrolls the columns so that column col is shown whole, if it can be.
void showColumn(ListView* lv, int col, int room)
{
    std::vector<int> cols = lv->shown();
    int k = int(std::find(cols.begin(), cols.end(), col) - cols.begin());
    if (k == 0 || k >= int(cols.size()))
        return;  // the first column is always shown
    if (k - 1 < lv->hscroll)
        lv->hscroll = k - 1;
    while (lv->hscroll < k - 1) {
        bool whole = false;
        for (const Span& s : lv->spans(room))
            if (s.col == col)
                whole = s.x + s.w <= room;
        if (whole)
            break;
        lv->hscroll++;
    }
}

LRESULT key(HWND hwnd, ListView* lv, UINT vk)
{
    CellRect r = windowCells(hwnd);
    int room = lv->avail(r.w, r.h);
    if (lv->headerCursor >= 0) {
        std::vector<int> cols = lv->shown();
        int k = int(std::find(cols.begin(), cols.end(), lv->headerCursor) - cols.begin());
        switch (vk) {
        case VK_LEFT:
        case VK_RIGHT:
            if (!cols.empty()) {
                k = std::clamp(k + (vk == VK_LEFT ? -1 : 1), 0, int(cols.size()) - 1);
                lv->headerCursor = cols[size_t(k)];
                showColumn(lv, lv->headerCursor, room);
            }
            break;
        case VK_RETURN:
            if (k < int(cols.size()))
                tapColumn(hwnd, lv, lv->headerCursor);
            return 0;
        case VK_ESCAPE:
        case VK_F2:
        case VK_DOWN: lv->headerCursor = -1; break;
        }
        invalidate();
        return 0;
    }

    int n = lv->count(), p = ListView::page(r.h), f = lv->focused();
    int next = -1;
    switch (vk) {
    case VK_UP: next = f < 0 ? 0 : f - 1; break;
    case VK_DOWN: next = f < 0 ? 0 : f + 1; break;
    case VK_PRIOR: next = f < 0 ? 0 : f - p; break;
    case VK_NEXT: next = f < 0 ? 0 : f + p; break;
    case VK_HOME: next = 0; break;
    case VK_END: next = n - 1; break;
    case VK_RETURN:
        if (f < 0 && n > 0) {
            f = 0;
            lv->ensureVisible(0, r.h);
        }
        if (f >= 0) {
            int y = 1 + f - lv->top;
            tapRow(hwnd, lv, f, 0, POINT{colToPx(0), rowToPx(y)});
        }
        return 0;
    case VK_LEFT:
        if (lv->hscroll > 0)
            lv->hscroll--;
        invalidate();
        return 0;
    case VK_RIGHT:
        if (lv->moreRight(room))
            lv->hscroll++;
        invalidate();
        return 0;
    case VK_F2: {
        std::vector<int> cols = lv->shown();
        if (cols.empty())
            return 0;
        std::vector<Span> sp = lv->spans(room);
        lv->headerCursor = sp.empty() ? cols[0] : sp[0].col;
        invalidate();
        return 0;
    }
    default: return 0;
    }
    if (n == 0)
        return 0;
    next = std::clamp(next, 0, n - 1);
    lv->pick(next);
    lv->ensureVisible(next, r.h);
    return 0;
}

LRESULT press(HWND hwnd, ListView* lv, int px, int py)
{
    CellRect r = windowCells(hwnd);
    int room = lv->avail(r.w, r.h);
    int col = pxToCol(px), row = pxToRow(py);
    lv->pressed = -1;
    if (col < 0 || row < 0 || col >= r.w || row >= r.h)
        return 0;
    if (row == 0) {
        if (col == lv->leftMark(room)) {
            lv->hscroll--;
            invalidate();
            return 0;
        }
        if (col == room - 1 && lv->moreRight(room)) {
            lv->hscroll++;
            invalidate();
            return 0;
        }
        int c = lv->columnAt(col, room);
        if (c >= 0) {
            lv->pressed = c;
            setCapture(hwnd);
        }
        return 0;
    }
    int p = ListView::page(r.h);
    if (lv->scrollBar(r.h) && col == r.w - 1) {
        int track = r.h - 1;
        int thumb = std::max(1, track * p / lv->count());
        int pos = (track - thumb) * lv->top / std::max(1, lv->count() - p);
        lv->top += row - 1 < pos ? -p : p;
        lv->clampTop(r.h);
        invalidate();
        return 0;
    }
    int i = lv->top + row - 1;
    if (i >= lv->count())
        return 0;
    int c = lv->columnAt(col, room);
    tapRow(hwnd, lv, i, c >= 0 ? lv->columns[size_t(c)].subItem : 0, POINT{px, py});
    return 0;
}

LRESULT release(HWND hwnd, ListView* lv, int px, int py)
{
    int from = lv->pressed;
    lv->pressed = -1;
    if (from < 0)
        return 0;
    if (captureWindow() == hwnd)
        setCapture(nullptr);
    CellRect r = windowCells(hwnd);
    int room = lv->avail(r.w, r.h);
    int col = pxToCol(px), row = pxToRow(py);
    int to = row == 0 ? lv->columnAt(col, room) : -1;
    if (to < 0 || size_t(from) >= lv->columns.size())
        return 0;
    if (to == from) {
        tapColumn(hwnd, lv, from);
        return 0;
    }
    if (!(lv->ex & LVS_EX_HEADERDRAGDROP))
        return 0;
    auto& o = lv->order;
    auto at = std::find(o.begin(), o.end(), to) - o.begin();
    o.erase(std::find(o.begin(), o.end(), from));
    o.insert(o.begin() + at, from);
    invalidate();
    return 0;
}

LRESULT insertColumn(ListView* lv, WPARAM wParam, const LVCOLUMNW* c)
{
    if (!c)
        return -1;
    int pos = std::clamp(int(wParam), 0, int(lv->columns.size()));
    Column col;
    if (c->mask & LVCF_TEXT)
        col.text = c->pszText ? std::u16string(c->pszText) : std::u16string();
    if (c->mask & LVCF_FMT)
        col.fmt = c->fmt;
    col.cx = (c->mask & LVCF_WIDTH) ? c->cx : 0;
    col.subItem = (c->mask & LVCF_SUBITEM) ? c->iSubItem : pos;
    lv->columns.insert(lv->columns.begin() + pos, col);
    for (int& o : lv->order)
        if (o >= pos)
            o++;
    lv->order.insert(lv->order.begin() + std::min<size_t>(size_t(pos), lv->order.size()), pos);
    invalidate();
    return pos;
}

// ---------------------------------------------------------------- the procedure, by message group

// Each handler takes its group's messages: true, with what the message
// returns, for one of them; false for any other.

// The window's own: creation, size and focus.
bool windowMessage(HWND hwnd, ListView* lv, UINT msg, LRESULT& result)
{
    result = 0;
    switch (msg) {
    case WM_CREATE: lv->style = hwnd->style; return true;
    case WM_SIZE:
        lv->clampTop(windowCells(hwnd).h);
        invalidate();
        return true;
    case WM_SETFOCUS: invalidate(); return true;
    case WM_KILLFOCUS:
        lv->headerCursor = -1;
        invalidate();
        return true;
    default: return false;
    }
}

LRESULT setColumn(ListView* lv, int index, const LVCOLUMNW* c)
{
    if (!c || index < 0 || index >= int(lv->columns.size()))
        return FALSE;
    Column& col = lv->columns[size_t(index)];
    if (c->mask & LVCF_TEXT)
        col.text = c->pszText ? std::u16string(c->pszText) : std::u16string();
    if (c->mask & LVCF_FMT)
        col.fmt = c->fmt;
    if (c->mask & LVCF_WIDTH)
        col.cx = c->cx;
    if (c->mask & LVCF_SUBITEM)
        col.subItem = c->iSubItem;
    invalidate();
    return TRUE;
}

LRESULT getColumn(const ListView* lv, int index, LVCOLUMNW* c)
{
    if (!c || index < 0 || index >= int(lv->columns.size()))
        return FALSE;
    const Column& col = lv->columns[size_t(index)];
    if (c->mask & LVCF_TEXT)
        copyText(c->pszText, c->cchTextMax, col.text);
    if (c->mask & LVCF_FMT)
        c->fmt = col.fmt;
    if (c->mask & LVCF_WIDTH)
        c->cx = col.cx;
    if (c->mask & LVCF_SUBITEM)
        c->iSubItem = col.subItem;
    return TRUE;
}

LRESULT setColumnOrder(ListView* lv, size_t cnt, const int* a)
{
    if (!a || cnt != lv->columns.size())
        return FALSE;
    std::vector<int> next(a, a + cnt), check = next;
    std::sort(check.begin(), check.end());
    for (size_t i = 0; i < cnt; i++)
        if (check[i] != int(i))
            return FALSE;
    lv->order = next;
    invalidate();
    return TRUE;
}

// The columns: inserted, set, read, their widths and their order on screen.
bool columnMessage(ListView* lv, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    int index = int(wParam);
    switch (msg) {
    case LVM_INSERTCOLUMNW: result = insertColumn(lv, wParam, reinterpret_cast<const LVCOLUMNW*>(lParam)); return true;
    case LVM_SETCOLUMNW: result = setColumn(lv, index, reinterpret_cast<const LVCOLUMNW*>(lParam)); return true;
    case LVM_GETCOLUMNW: result = getColumn(lv, index, reinterpret_cast<LVCOLUMNW*>(lParam)); return true;
    case LVM_GETCOLUMNWIDTH:
        result = index >= 0 && index < int(lv->columns.size()) ? lv->columns[size_t(index)].cx : 0;
        return true;
    case LVM_SETCOLUMNWIDTH:
        if (index < 0 || index >= int(lv->columns.size())) {
            result = FALSE;
            return true;
        }
        lv->columns[size_t(index)].cx = int(SHORT(LOWORD(lParam)));
        invalidate();
        result = TRUE;
        return true;
    case LVM_SETCOLUMNORDERARRAY:
        result = setColumnOrder(lv, size_t(wParam), reinterpret_cast<const int*>(lParam));
        return true;
    case LVM_GETCOLUMNORDERARRAY: {
        auto a = reinterpret_cast<int*>(lParam);
        if (!a || size_t(wParam) < lv->order.size()) {
            result = FALSE;
            return true;
        }
        std::copy(lv->order.begin(), lv->order.end(), a);
        result = TRUE;
        return true;
    }
    case LVM_GETHEADER: result = 0; return true;
    default: return false;
    }
}

LRESULT insertItem(ListView* lv, const LVITEMW* it)
{
    if (!it)
        return -1;
    int pos = std::clamp(it->iItem, 0, lv->count());
    Item item;
    // Room for a text in every column, which a fill sets one by one.
    item.texts.reserve(std::max<size_t>(lv->columns.size(), 1));
    item.texts.resize(1);
    if (it->mask & LVIF_TEXT)
        item.setText(0, it->pszText);
    if (it->mask & LVIF_IMAGE)
        item.image = it->iImage;
    if (it->mask & LVIF_PARAM)
        item.param = it->lParam;
    lv->items.insert(lv->items.begin() + pos, std::move(item));
    if (it->mask & LVIF_STATE)
        lv->setState(pos, it->state, it->stateMask);
    invalidate();
    return pos;
}

LRESULT setItem(ListView* lv, const LVITEMW* it)
{
    if (!it || it->iItem < 0 || it->iItem >= lv->count() || !lv->validSubItem(it->iSubItem))
        return FALSE;
    Item& item = lv->items[size_t(it->iItem)];
    if (it->mask & LVIF_TEXT)
        item.setText(it->iSubItem, it->pszText);
    if ((it->mask & LVIF_IMAGE) && it->iSubItem == 0)
        item.image = it->iImage;
    if (it->mask & LVIF_PARAM)
        item.param = it->lParam;
    if (it->mask & LVIF_STATE)
        lv->setState(it->iItem, it->state, it->stateMask);
    invalidate();
    return TRUE;
}

LRESULT getItem(const ListView* lv, LVITEMW* it)
{
    if (!it || it->iItem < 0 || it->iItem >= lv->count())
        return FALSE;
    const Item& item = lv->items[size_t(it->iItem)];
    if (it->mask & LVIF_TEXT)
        copyText(it->pszText, it->cchTextMax, item.text(it->iSubItem));
    if (it->mask & LVIF_IMAGE)
        it->iImage = item.image;
    if (it->mask & LVIF_PARAM)
        it->lParam = item.param;
    if (it->mask & LVIF_STATE)
        it->state = item.state & it->stateMask;
    return TRUE;
}

// The items and their texts: counted, inserted, set, read and deleted.
bool itemMessage(HWND hwnd, ListView* lv, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    int index = int(wParam);
    switch (msg) {
    case LVM_SETITEMW: result = setItem(lv, reinterpret_cast<const LVITEMW*>(lParam)); return true;
    case LVM_INSERTITEMW: result = insertItem(lv, reinterpret_cast<const LVITEMW*>(lParam)); return true;
    case LVM_GETITEMW: result = getItem(lv, reinterpret_cast<LVITEMW*>(lParam)); return true;
    case LVM_GETITEMCOUNT: result = lv->count(); return true;
    case LVM_GETITEMTEXTW: {
        auto it = reinterpret_cast<LVITEMW*>(lParam);
        if (!it)
            result = 0;
        else if (index < 0 || index >= lv->count())
            result = copyText(it->pszText, it->cchTextMax, std::u16string());
        else
            result = copyText(it->pszText, it->cchTextMax, lv->items[size_t(index)].text(it->iSubItem));
        return true;
    }
    case LVM_DELETEITEM:
        if (index < 0 || index >= lv->count()) {
            result = FALSE;
            return true;
        }
        lv->items.erase(lv->items.begin() + index);
        lv->clampTop(windowCells(hwnd).h);
        invalidate();
        result = TRUE;
        return true;
    case LVM_DELETEALLITEMS:
        lv->items.clear();
        lv->top = 0;
        invalidate();
        result = TRUE;
        return true;
    default: return false;
    }
}

LRESULT setItemState(ListView* lv, int index, const LVITEMW* it)
{
    if (!it)
        return FALSE;
    if (index == -1) {
        // All items at once: focus, and in a single-selection list the
        // selection, can only be taken away from all, not given to all.
        UINT mask = it->stateMask;
        if (it->state & LVIS_FOCUSED)
            mask &= ~UINT(LVIS_FOCUSED);
        if ((it->state & LVIS_SELECTED) && (lv->style & LVS_SINGLESEL))
            mask &= ~UINT(LVIS_SELECTED);
        for (Item& item : lv->items)
            item.state = (item.state & ~mask) | (it->state & mask);
        invalidate();
        return TRUE;
    }
    if (index < 0 || index >= lv->count())
        return FALSE;
    lv->setState(index, it->state, it->stateMask);
    return TRUE;
}

// The items' state: focus and selection, set, read and searched.
bool stateMessage(ListView* lv, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    int index = int(wParam), n = lv->count();
    switch (msg) {
    case LVM_SETITEMSTATE: result = setItemState(lv, index, reinterpret_cast<const LVITEMW*>(lParam)); return true;
    case LVM_GETITEMSTATE:
        result = index >= 0 && index < n ? LRESULT(lv->items[size_t(index)].state & UINT(lParam)) : 0;
        return true;
    case LVM_GETNEXTITEM: {
        UINT want = UINT(lParam) & (LVNI_FOCUSED | LVNI_SELECTED);
        result = -1;
        for (int i = std::max(index + 1, 0); i < n; i++)
            if ((lv->items[size_t(i)].state & want) == want) {
                result = i;
                break;
            }
        return true;
    }
    default: return false;
    }
}

// The sort, by the caller's comparison.
bool sortMessage(ListView* lv, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg != LVM_SORTITEMS)
        return false;
    auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
    if (!compare) {
        result = FALSE;
        return true;
    }
    lv->sort(compare, LPARAM(wParam));
    result = TRUE;
    return true;
}

// How it draws: image lists, colours and extended styles.
bool drawingMessage(ListView* lv, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (msg) {
    case LVM_SETIMAGELIST: {
        HIMAGELIST& slot = wParam == LVSIL_SMALL ? lv->small : lv->normal;
        HIMAGELIST old = slot;
        slot = reinterpret_cast<HIMAGELIST>(lParam);
        invalidate();
        result = LRESULT(old);
        return true;
    }
    case LVM_GETIMAGELIST: result = LRESULT(wParam == LVSIL_SMALL ? lv->small : lv->normal); return true;
    case LVM_SETBKCOLOR:
        lv->bk = COLORREF(lParam);
        invalidate();
        result = TRUE;
        return true;
    case LVM_GETBKCOLOR: result = LRESULT(lv->bk); return true;
    case LVM_SETTEXTBKCOLOR:
        lv->textBk = COLORREF(lParam);
        invalidate();
        result = TRUE;
        return true;
    case LVM_GETTEXTBKCOLOR: result = LRESULT(lv->textBk); return true;
    case LVM_SETTEXTCOLOR:
        lv->text = COLORREF(lParam);
        invalidate();
        result = TRUE;
        return true;
    case LVM_GETTEXTCOLOR: result = LRESULT(lv->text); return true;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = lv->ex;
        DWORD mask = wParam ? DWORD(wParam) : ~DWORD(0);
        lv->ex = (lv->ex & ~mask) | (DWORD(lParam) & mask);
        invalidate();
        result = LRESULT(old);
        return true;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: result = LRESULT(lv->ex); return true;
    default: return false;
    }
}

// The keys (and the wheel, which steps as Up and Down do).
bool keyMessage(HWND hwnd, ListView* lv, UINT msg, WPARAM wParam, LRESULT& result)
{
    switch (msg) {
    case WM_KEYDOWN: result = key(hwnd, lv, UINT(wParam)); return true;
    case WM_MOUSEWHEEL: result = key(hwnd, lv, SHORT(HIWORD(wParam)) > 0 ? VK_UP : VK_DOWN); return true;
    default: return false;
    }
}

// The mouse: a press and its release, on a row, the header or the scroll bar.
bool mouseMessage(HWND hwnd, ListView* lv, UINT msg, LPARAM lParam, LRESULT& result)
{
    switch (msg) {
    case WM_LBUTTONDOWN: result = press(hwnd, lv, SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam))); return true;
    case WM_LBUTTONUP: result = release(hwnd, lv, SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam))); return true;
    default: return false;
    }
}

// Scrolling: the page, the top row, a row brought into view.
bool scrollMessage(HWND hwnd, ListView* lv, UINT msg, WPARAM wParam, LRESULT& result)
{
    int index = int(wParam);
    switch (msg) {
    case LVM_GETCOUNTPERPAGE: result = ListView::page(windowCells(hwnd).h); return true;
    case LVM_GETTOPINDEX: result = lv->top; return true;
    case LVM_ENSUREVISIBLE:
        if (index < 0 || index >= lv->count()) {
            result = FALSE;
            return true;
        }
        lv->ensureVisible(index, windowCells(hwnd).h);
        invalidate();
        result = TRUE;
        return true;
    default: return false;
    }
}

LRESULT ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    ListView* lv = listOf(hwnd);
    if (!lv)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    // The items first: a fill sends them by the thousand.
    if (itemMessage(hwnd, lv, msg, wParam, lParam, result) || stateMessage(lv, msg, wParam, lParam, result) ||
        columnMessage(lv, msg, wParam, lParam, result) || sortMessage(lv, msg, wParam, lParam, result) ||
        drawingMessage(lv, msg, wParam, lParam, result) || scrollMessage(hwnd, lv, msg, wParam, result) ||
        windowMessage(hwnd, lv, msg, result) || keyMessage(hwnd, lv, msg, wParam, result) ||
        mouseMessage(hwnd, lv, msg, lParam, result))
        return result;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void registerListViewClass()
{
    WindowClass cls;
    cls.name = WC_LISTVIEWW;
    cls.proc = ListViewProc;
    cls.builtin = true;
    registerClass(cls);
}

}  // namespace dev
