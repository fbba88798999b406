// Static text: a label wrapped over the lines of its window, left, centred
// or right; "&" marks the mnemonic letter, which is underlined. The label
// drawing is shared with the buttons.
#include "core.h"

#include <algorithm>

namespace dev {

// A label without its mnemonic marks ("&Apply" shows "Apply", "&&" one
// "&"), and the index in it of the letter to underline (-1 for none).
std::u16string labelText(std::u16string_view s, int* mnemonic)
{
    std::u16string out;
    int mark = -1;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == u'&' && i + 1 < s.size()) {
            i++;
            if (s[i] != u'&' && mark < 0)
                mark = int(out.size());
        }
        out += s[i];
    }
    if (mnemonic)
        *mnemonic = mark;
    return out;
}

// Draws text at (x, y) in at most width cells, underlining the character at
// index `mnemonic`. Returns the cells written.
int drawLabel(Canvas& c, int x, int y, std::u16string_view text, int mnemonic, Style style, int width)
{
    int n = c.text(x, y, text, style, width);
    if (mnemonic >= 0 && mnemonic < n) {
        Style u = style;
        u.attr |= AttrUnderline;
        c.text(x + mnemonic, y, text.substr(size_t(mnemonic), 1), u, 1);
    }
    return n;
}

namespace {

constexpr char16_t kStaticClass[] = u"STATIC";

struct Span {
    size_t start, len;
};

// Lines of at most width cells, broken at spaces where possible and inside
// a word only when it is longer than a line; "\n" always breaks.
std::vector<Span> wrap(std::u16string_view text, int width)
{
    std::vector<Span> lines;
    size_t w = size_t(std::max(width, 1));
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find(u'\n', start);
        size_t end = nl == std::u16string_view::npos ? text.size() : nl;
        size_t p = start;
        if (p == end)
            lines.push_back({p, 0});
        while (p < end) {
            if (end - p <= w) {
                lines.push_back({p, end - p});
                break;
            }
            size_t cut = text.substr(p, w + 1).rfind(u' ');
            if (cut == std::u16string_view::npos || cut == 0) {
                lines.push_back({p, w});
                p += w;
            } else {
                lines.push_back({p, cut});
                p += cut + 1;
            }
        }
        if (nl == std::u16string_view::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

class Static : public Control {
public:
    bool takesFocus(HWND) const override { return false; }

    void paint(HWND hwnd, Canvas& c) override
    {
        Style plain;
        if (!hwnd->enabled)
            plain.attr |= AttrDim;
        c.fill(0, 0, c.width(), c.height(), Style{});
        int mnemonic;
        std::u16string text = labelText(hwnd->text, &mnemonic);
        if (!text.empty() && text.back() == u'\r')
            text.pop_back();
        std::vector<Span> lines = wrap(text, c.width());
        DWORD align = hwnd->style & 3;
        for (int row = 0; row < c.height() && size_t(row) < lines.size(); row++) {
            const Span& s = lines[size_t(row)];
            std::u16string_view line = std::u16string_view(text).substr(s.start, s.len);
            while (!line.empty() && line.back() == u'\r')
                line.remove_suffix(1);
            int x = 0;
            if (align == SS_CENTER)
                x = std::max(0, (c.width() - int(line.size())) / 2);
            else if (align == SS_RIGHT)
                x = std::max(0, c.width() - int(line.size()));
            int m = mnemonic >= int(s.start) && mnemonic < int(s.start + s.len) ? mnemonic - int(s.start) : -1;
            drawLabel(c, x, row, line, m, plain, c.width() - x);
        }
    }
};

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE: hwnd->control = std::make_unique<Static>(); return 0;
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
        invalidate();
        return r;
    }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void registerStaticClass()
{
    WindowClass cls;
    cls.name = kStaticClass;
    cls.proc = StaticProc;
    cls.builtin = true;
    registerClass(cls);
}

}  // namespace dev
