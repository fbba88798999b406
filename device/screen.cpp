// The screen grid, the clipped canvas windows paint into, the terminal's
// capabilities and glyphs, and UTF conversions.
#include "core.h"

#include <algorithm>

namespace dev {

// Holds the grid of cells being drawn beside a copy of the grid as it last counted as shown, and
// lets windows paint through offset, clipped canvases. A Canvas adds its origin to local
// coordinates, tests them against its clip and writes through Screen. Rows that differ between the
// two grids are damaged until clearDamage copies one over the other. Canvas text is split into
// code points, one to a cell, with substitutes chosen by caps(). The UTF conversions replace
// malformed input with U+FFFD.
CellRect CellRect::intersect(const CellRect& o) const
{
    int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    int x1 = std::min(x + w, o.x + o.w), y1 = std::min(y + h, o.y + o.h);
    // Rectangles that do not meet would give a negative size: spans 0 to 5 and 8 to 10 give x0 = 8
    // and x1 = 5, so the width is clamped from -3 to 0.
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void Screen::resize(int cols, int rows)
{
    cols_ = std::max(0, cols);
    rows_ = std::max(0, rows);
    cells_.assign(size_t(cols_) * size_t(rows_), Cell{});
    // With the shown copy empty, its size no longer matches a non-empty grid, so every row counts
    // as damaged until the next clearDamage.
    shown_.clear();
}

void Screen::put(int x, int y, char32_t ch, Style style)
{
    if (x < 0 || y < 0 || x >= cols_ || y >= rows_)
        return;
    cells_[size_t(y) * size_t(cols_) + size_t(x)] = Cell{ch, style};
}

// Precondition: the rectangle lies within the grid, since nothing is tested here and a cell
// outside would be written out of bounds. Canvas::fill meets this by clipping first.
void Screen::fill(const CellRect& r, const Cell& cell)
{
    for (int y = r.y; y < r.y + r.h; y++) {
        auto row = cells_.begin() + ptrdiff_t(y) * cols_;
        std::fill(row + r.x, row + r.x + r.w, cell);
    }
}

void Screen::clear() { std::fill(cells_.begin(), cells_.end(), Cell{}); }

bool Screen::damaged(int y) const
{
    if (y < 0 || y >= rows_)
        return false;
    // This test also guards the comparison below, which needs as many shown cells as current ones.
    if (shown_.size() != cells_.size())
        return true;
    auto row = cells_.begin() + ptrdiff_t(y) * cols_;
    return !std::equal(row, row + cols_, shown_.begin() + ptrdiff_t(y) * cols_);
}

void Screen::clearDamage() { shown_ = cells_; }

// The first byte carries the length mark and top bits, each further byte six more bits. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string Screen::rowText(int y) const
{
    std::string out;
    if (y < 0 || y >= rows_)
        return out;
    for (int x = 0; x < cols_; x++)
        appendUtf8(out, at(x, y).ch);
    return out;
}

std::string Screen::text() const
{
    std::string out;
    for (int y = 0; y < rows_; y++) {
        out += rowText(y);
        out += '\n';
    }
    return out;
}

// ---------------------------------------------------------------- canvas

Canvas::Canvas(Screen& screen, int originX, int originY, CellRect clip)
    : screen_(screen), ox_(originX), oy_(originY), clip_(clip)
{
    // The clip is cut to the size the screen has now, and fill relies on that, so a canvas must
    // not outlive a resize to a smaller screen.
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
    // A position outside the clip leaves the cursor where it was.
    if (clip_.contains(sx, sy))
        screen_.setCursor(sx, sy);
}

// Returns the cells the text advanced over, counting those the clip hid. A negative maxWidth means
// no limit.
int Canvas::text(int x, int y, std::u16string_view s, Style style, int maxWidth)
{
    int n = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (maxWidth >= 0 && n >= maxWidth)
            break;
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) {
            char32_t lo = s[i + 1];
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Each half of a surrogate pair supplies ten bits: D83D DE00 gives 0x10000 +
                // 0xF400 + 0x200 = U+1F600. The pair then takes one cell, not two.
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i++;
            }
        }
        // Replaced characters still take a cell, so the text after them keeps its column.
        if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c < 0xE000) || (c >= 0xFF80 && c <= 0xFFFF))
            c = caps().unicode ? U'\uFFFD' : U'?';
        if (!caps().unicode && c >= 0x80)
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
    // Below two cells either way, opposite corners would fall on the same cell.
    if (w < 2 || h < 2)
        return;
    // Takes only the first UTF-16 unit, which is enough because each frame glyph in the table is a
    // single unit.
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
    // Cutting the new clip by this canvas's own keeps nested canvases from painting outside their
    // parent, while the origin and size stay as asked, even where partly hidden.
    Canvas c(screen_, ox_ + x, oy_ + y, r.intersect(clip_));
    c.setSize(w, h);
    return c;
}

// ---------------------------------------------------------------- capabilities

Capabilities& caps()
{
    // One instance serves the whole process, so a change made through the reference affects the
    // next glyph or text call.
    static Capabilities c;
    return c;
}

const char* glyph(std::string_view name)
{
    struct G {
        const char* name;
        const char* unicode;
        const char* ascii;
    };
    static const G table[] = {
        {"tl", "┌", "+"},    {"tr", "┐", "+"},    {"bl", "└", "+"},    {"br", "┘", "+"},     {"h", "─", "-"},
        {"v", "│", "|"},     {"check", "✓", "*"}, {"up", "▲", "^"},    {"down", "▼", "v"},   {"left", "◀", "<"},
        {"right", "▶", ">"}, {"more", "…", ">"},  {"radio", "●", "*"}, {"scroll", "░", "."}, {"thumb", "█", "#"},
        {"sep", "─", "-"},   {"cut", "…", "~"},
    };
    for (const G& g : table)
        if (name == g.name)
            return caps().unicode ? g.unicode : g.ascii;
    return "?";
}

// ---------------------------------------------------------------- UTF

std::string toUtf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        // A run of ASCII, the program's usual text, goes over in one piece.
        size_t ascii = i;
        while (ascii < s.size() && s[ascii] < 0x80)
            ascii++;
        if (ascii > i) {
            size_t at = out.size();
            out.resize(at + (ascii - i));
            for (char* p = out.data() + at; i < ascii; i++)
                *p++ = char(s[i]);
            // Back to the loop test, because the run may have reached the end of the string and
            // s[i] must not be read then.
            continue;
        }
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate without its partner has no valid UTF-8 form.
            c = 0xFFFD;
        }
        appendUtf8(out, c);
        i++;
    }
    return out;
}

std::u16string fromUtf8(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c;
        int extra;
        // The lead byte's high bits tell how many continuation bytes follow. A stray continuation
        // byte, or one from F8 up, fits no branch and becomes U+FFFD by itself.
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            out += u'\uFFFD';
            i++;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; k++) {
            if (i + size_t(k) >= s.size()) {
                ok = false;
                break;
            }
            unsigned char cb = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out += u'\uFFFD';
            // Only the lead byte is skipped, so the bytes after it are decoded afresh: E2 41 gives
            // U+FFFD and then "A", not a lost letter.
            i++;
            continue;
        }
        i += size_t(extra) + 1;
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // The remaining 20 bits are split in two: U+1F600 leaves 0xF600, whose upper part 0x3D
            // gives D83D and lower part 0x200 gives DE00.
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else if (c < 0x10000) {
            out += char16_t(c);
        } else {
            // Four bytes can encode values above 0x10FFFF, which no surrogate pair can express;
            // the whole sequence becomes one U+FFFD.
            out += u'\uFFFD';
        }
    }
    return out;
}

}  // namespace dev
