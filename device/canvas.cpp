// The clipped canvas a window paints into, in its own cell coordinates:
// cells, text made safe for the terminal, fills, frames and sub-canvases.
#include "core.h"

namespace dev {

Canvas::Canvas(Screen& screen, int originX, int originY, CellRect clip)
    : screen_(screen), ox_(originX), oy_(originY), clip_(clip)
{
    clip_ = clip_.intersect({0, 0, screen.cols(), screen.rows()});
}

void Canvas::put(int x, int y, char32_t ch, Style style)
{
    int sx = ox_ + x, sy = oy_ + y;
    if (!clip_.contains(sx, sy))
        return;
    screen_.put(sx, sy, ch, style);
}

void Canvas::placeCursor(int x, int y)
{
    int sx = ox_ + x, sy = oy_ + y;
    if (clip_.contains(sx, sy))
        screen_.setCursor(sx, sy);
}

int Canvas::text(int x, int y, std::u16string_view s, Style style, int maxWidth)
{
    // Read once: the capabilities live in another file, and this runs for
    // every cell of every frame.
    const bool unicode = caps().unicode;
    int n = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (maxWidth >= 0 && n >= maxWidth)
            break;
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) {
            char32_t lo = s[i + 1];
            if (lo >= 0xDC00 && lo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i++;
            }
        }
        if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c < 0xE000) || (c >= 0xFF80 && c <= 0xFFFF))
            c = unicode ? U'\uFFFD' : U'?';
        if (!unicode && c >= 0x80)
            c = U'?';
        put(x + n, y, c, style);
        n++;
    }
    return n;
}

int Canvas::text(int x, int y, std::string_view utf8, Style style, int maxWidth)
{
    return text(x, y, fromUtf8(utf8), style, maxWidth);
}

void Canvas::fill(int x, int y, int w, int h, Style style, char32_t ch)
{
    if (w <= 0 || h <= 0)
        return;
    // The clip lies within the screen, so its cells need no test of their own.
    CellRect r = CellRect{ox_ + x, oy_ + y, w, h}.intersect(clip_);
    if (!r.empty())
        screen_.fill(r, Cell{ch, style});
}

void Canvas::frame(int x, int y, int w, int h, Style style)
{
    if (w < 2 || h < 2)
        return;
    auto g = [](const char* name) { return fromUtf8(glyph(name))[0]; };
    put(x, y, g("tl"), style);
    put(x + w - 1, y, g("tr"), style);
    put(x, y + h - 1, g("bl"), style);
    put(x + w - 1, y + h - 1, g("br"), style);
    for (int i = 1; i < w - 1; i++) {
        put(x + i, y, g("h"), style);
        put(x + i, y + h - 1, g("h"), style);
    }
    for (int j = 1; j < h - 1; j++) {
        put(x, y + j, g("v"), style);
        put(x + w - 1, y + j, g("v"), style);
    }
}

Canvas Canvas::sub(int x, int y, int w, int h) const
{
    CellRect r{ox_ + x, oy_ + y, w, h};
    Canvas c(screen_, ox_ + x, oy_ + y, r.intersect(clip_));
    c.setSize(w, h);
    return c;
}

}  // namespace dev
