// Single-line edit fields: a text limit, upper-case, lower-case and
// digits-only styles, left, centred or right alignment, a cursor and a
// selection moved by keys and taps, and horizontal scrolling that keeps the
// cursor in view. The text itself is the window text. Up and Down, and the
// wheel, go to an up-down control that has the field as its buddy, or to
// the combo box the field belongs to. A character outside the 16-bit range
// is a surrogate pair, which the cursor, the deletion keys and the limit
// treat as one: it arrives whole or as two WM_CHARs, and is stored whole
// or not at all.
#include "core.h"

#include <algorithm>

namespace dev {
namespace {

constexpr char16_t kEditClass[] = u"EDIT";
constexpr size_t kDefaultLimit = 30000;
constexpr size_t kMaxLimit = 0x7FFFFFFE;
constexpr WPARAM kVkF4 = VK_F1 + 3;

bool isHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Whether p lies between the two halves of a surrogate pair.
bool insidePair(const std::u16string& t, size_t p) { return p > 0 && p < t.size() && isLow(t[p]) && isHigh(t[p - 1]); }
size_t prevPos(const std::u16string& t, size_t p)
{
    if (p == 0)
        return 0;
    p = std::min(p, t.size()) - 1;
    return insidePair(t, p) ? p - 1 : p;
}
size_t nextPos(const std::u16string& t, size_t p)
{
    if (p >= t.size())
        return t.size();
    return insidePair(t, p + 1) ? p + 2 : p + 1;
}

class Edit : public Control {
public:
    char16_t pendingHigh = 0;  // the first half of a pair typed as two WM_CHARs
    size_t cursor = 0;
    size_t anchor = 0;  // the other end of the selection
    size_t limit = kDefaultLimit;
    int scroll = 0;  // first text unit shown
    int offset = 0;  // cells before the first unit (alignment)

    size_t selStart() const { return std::min(cursor, anchor); }
    size_t selEnd() const { return std::max(cursor, anchor); }

    void clamp(const std::u16string& text)
    {
        cursor = std::min(cursor, text.size());
        anchor = std::min(anchor, text.size());
    }

    DialogKeys dialogKeys(HWND hwnd) const override;

    // Works out the scroll and alignment for a field w cells wide.
    void layout(HWND hwnd, int w)
    {
        bool focused = focusWindow() == hwnd;
        int len = int(hwnd->text.size());
        int cells = len + (focused && cursor == size_t(len) ? 1 : 0);
        if (cells <= w) {
            scroll = 0;
            DWORD align = hwnd->style & (ES_CENTER | ES_RIGHT);
            offset = align == ES_RIGHT ? w - cells : align == ES_CENTER ? (w - cells) / 2 : 0;
            return;
        }
        offset = 0;
        int cur = int(cursor);
        if (cur < scroll)
            scroll = cur;
        if (cur >= scroll + w)
            scroll = cur - w + 1;
        scroll = std::clamp(scroll, 0, std::max(0, cells - w));
    }

    void paint(HWND hwnd, Canvas& c) override
    {
        int w = c.width();
        if (w <= 0 || c.height() <= 0)
            return;
        clamp(hwnd->text);
        layout(hwnd, w);
        bool focused = focusWindow() == hwnd;
        Style field{kDefaultColor, kDefaultColor, AttrUnderline};
        if (!hwnd->enabled)
            field.attr |= AttrDim;
        c.fill(0, 0, w, c.height(), Style{});
        c.fill(0, 0, w, 1, field);
        const std::u16string& t = hwnd->text;
        for (int x = 0; x < w; x++) {
            int i = scroll + x - offset;
            if (i < 0 || i > int(t.size()))
                continue;
            Style s = field;
            bool selected = size_t(i) >= selStart() && size_t(i) < selEnd();
            if (focused && (selected || size_t(i) == cursor))
                s.attr |= AttrReverse;
            if (focused && size_t(i) == cursor)
                c.placeCursor(x, 0);
            if (i == int(t.size()) || t[size_t(i)] == u' ')
                c.put(x, 0, U' ', s);
            else
                c.text(x, 0, std::u16string_view(t).substr(size_t(i), 1), s, 1);
        }
    }

    std::string describe(HWND hwnd) const override
    {
        std::string out = "text=" + toUtf8(hwnd->text) + " cursor=" + std::to_string(cursor);
        if (selStart() != selEnd())
            out += " sel=" + std::to_string(selStart()) + "," + std::to_string(selEnd());
        out += " limit=" + std::to_string(limit);
        return out;
    }
};

Edit* editOf(HWND hwnd) { return static_cast<Edit*>(hwnd->control.get()); }

bool isClass(HWND hwnd, std::u16string_view name) { return isLive(hwnd) && hwnd->cls && hwnd->cls == findClass(name); }

// The up-down control that has this field as its buddy.
HWND upDownOf(HWND hwnd)
{
    HWND parent = hwnd->parent;
    if (!isLive(parent))
        return nullptr;
    for (HWND s : parent->children)
        if (isClass(s, UPDOWN_CLASSW) && HWND(SendMessageW(s, UDM_GETBUDDY, 0, 0)) == hwnd)
            return s;
    return nullptr;
}

HWND comboOf(HWND hwnd) { return isClass(hwnd->parent, u"COMBOBOX") ? hwnd->parent : nullptr; }

DialogKeys Edit::dialogKeys(HWND hwnd) const
{
    if (HWND combo = comboOf(hwnd))
        return combo->control ? combo->control->dialogKeys(combo) : DialogKeys::WantsArrows;
    return upDownOf(hwnd) ? DialogKeys::WantsArrows : DialogKeys::None;
}

void changed(HWND hwnd)
{
    invalidate();
    if (HWND parent = hwnd->parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(hwnd->id, EN_CHANGE), LPARAM(hwnd));
}

// Replaces the selection with s, within the limit; false when refused.
bool replaceSelection(HWND hwnd, Edit* e, std::u16string_view s)
{
    std::u16string& t = hwnd->text;
    size_t a = e->selStart(), b = e->selEnd();
    if (t.size() - (b - a) + s.size() > e->limit)
        return false;
    t.replace(a, b - a, s);
    e->cursor = e->anchor = a + s.size();
    return true;
}

char16_t caseOf(DWORD style, char16_t c)
{
    if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z')
        return char16_t(c - 32);
    if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z')
        return char16_t(c + 32);
    return c;
}

void typeChar(HWND hwnd, Edit* e, char32_t ch)
{
    if (ch == 8) {
        if (e->selStart() == e->selEnd()) {
            if (e->cursor == 0)
                return;
            e->anchor = prevPos(hwnd->text, e->cursor);
        }
        replaceSelection(hwnd, e, u"");
        changed(hwnd);
        return;
    }
    if (ch < 0x20 || ch == 0x7F || ch > 0x10FFFF || (ch >= 0xD800 && ch < 0xE000))
        return;
    if ((hwnd->style & ES_NUMBER) && !(ch >= U'0' && ch <= U'9'))
        return;
    std::u16string s;
    if (ch >= 0x10000) {
        s += char16_t(0xD800 + ((ch - 0x10000) >> 10));
        s += char16_t(0xDC00 + ((ch - 0x10000) & 0x3FF));
    } else {
        s += caseOf(hwnd->style, char16_t(ch));
    }
    if (replaceSelection(hwnd, e, s))
        changed(hwnd);
}

LRESULT key(HWND hwnd, Edit* e, WPARAM vk, LPARAM lParam)
{
    bool shift = ((uint64_t(lParam) >> 16) & ModShift) != 0;
    size_t len = hwnd->text.size();
    auto moveTo = [&](size_t pos) {
        e->cursor = std::min(pos, len);
        if (!shift)
            e->anchor = e->cursor;
        invalidate();
    };
    switch (vk) {
    case VK_LEFT:
        if (!shift && e->selStart() != e->selEnd())
            moveTo(e->selStart());
        else
            moveTo(prevPos(hwnd->text, e->cursor));
        return 0;
    case VK_RIGHT:
        if (!shift && e->selStart() != e->selEnd())
            moveTo(e->selEnd());
        else
            moveTo(nextPos(hwnd->text, e->cursor));
        return 0;
    case VK_HOME: moveTo(0); return 0;
    case VK_END: moveTo(len); return 0;
    case VK_DELETE:
        if (e->selStart() == e->selEnd()) {
            if (e->cursor >= len)
                return 0;
            e->anchor = nextPos(hwnd->text, e->cursor);
        }
        replaceSelection(hwnd, e, u"");
        changed(hwnd);
        return 0;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_RETURN:
    case kVkF4:
        if (HWND ud = upDownOf(hwnd); ud && vk != VK_RETURN && vk != kVkF4)
            return SendMessageW(ud, WM_KEYDOWN, vk, lParam);
        if (HWND combo = comboOf(hwnd))
            return SendMessageW(combo, WM_KEYDOWN, vk, lParam);
        return 0;
    }
    return 0;
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CREATE) {
        hwnd->control = std::make_unique<Edit>();
        return 0;
    }
    Edit* e = editOf(hwnd);
    if (!e)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_SETTEXT:
        hwnd->text = lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
        // The cursor goes after the new text, so that a number an up-down
        // wrote can be typed on.
        e->cursor = e->anchor = hwnd->text.size();
        e->scroll = 0;
        changed(hwnd);
        return TRUE;
    case WM_CHAR: {
        if (!hwnd->enabled)
            return 0;
        char32_t ch = char32_t(wParam);
        char16_t high = e->pendingHigh;
        e->pendingHigh = 0;
        if (isHigh(char16_t(ch)) && ch < 0x10000) {
            e->pendingHigh = char16_t(ch);
            return 0;
        }
        if (isLow(char16_t(ch)) && ch < 0x10000) {
            if (!high)
                return 0;  // half a pair: nothing to store
            ch = 0x10000 + ((char32_t(high) - 0xD800) << 10) + (ch - 0xDC00);
        }
        typeChar(hwnd, e, ch);
        return 0;
    }
    case WM_KEYDOWN:
        if (!hwnd->enabled)
            return 0;
        return key(hwnd, e, wParam, lParam);
    case WM_LBUTTONDOWN: {
        e->clamp(hwnd->text);
        int col = pxToCol(SHORT(LOWORD(lParam)));
        size_t i = size_t(std::clamp(e->scroll + col - e->offset, 0, int(hwnd->text.size())));
        if (insidePair(hwnd->text, i))
            i--;
        e->cursor = e->anchor = i;
        invalidate();
        return 0;
    }
    case EM_LIMITTEXT: {
        size_t n = size_t(wParam);
        e->limit = n == 0 || n > kMaxLimit ? kMaxLimit : n;
        return 0;
    }
    case EM_GETSEL: {
        e->clamp(hwnd->text);
        DWORD a = DWORD(e->selStart()), b = DWORD(e->selEnd());
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = a;
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = b;
        return LRESULT(DWORD(MAKELONG(std::min<DWORD>(a, 0xFFFF), std::min<DWORD>(b, 0xFFFF))));
    }
    case EM_SETSEL: {
        long start = long(intptr_t(wParam)), end = long(lParam);
        size_t len = hwnd->text.size();
        if (start < 0) {
            e->anchor = e->cursor = std::min(e->cursor, len);
        } else {
            size_t b = end < 0 ? len : std::min(size_t(end), len);
            e->anchor = std::min(size_t(start), len);
            e->cursor = b;
        }
        invalidate();
        return 0;
    }
    case WM_MOUSEWHEEL:
        // The number in a buddy field turns with the wheel as with its
        // arrows; in a combo box's field the box takes it as its parent.
        if (HWND ud = upDownOf(hwnd))
            return SendMessageW(ud, msg, wParam, lParam);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: invalidate(); return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void registerEditClass()
{
    WindowClass cls;
    cls.name = kEditClass;
    cls.proc = EditProc;
    cls.builtin = true;
    registerClass(cls);
}

}  // namespace dev
