// The screen grid every window paints into: its cells, what changed since
// the last present, and its text for tests and the headless backend.
#include "core.h"

#include <algorithm>

namespace dev {

// Rectangles that do not meet give a zero width or height, never a negative one: spans 0 to 5 and
// 8 to 10 give x0 = 8, x1 = 5 and a width of 0.
CellRect CellRect::intersect(const CellRect& o) const
{
    int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    int x1 = std::min(x + w, o.x + o.w), y1 = std::min(y + h, o.y + o.h);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void Screen::resize(int cols, int rows)
{
    cols_ = std::max(0, cols);
    rows_ = std::max(0, rows);
    cells_.assign(size_t(cols_) * size_t(rows_), Cell{});
    // With nothing shown, the sizes differ, so damaged() reports every row of a non-empty grid
    // until clearDamage().
    shown_.clear();
}

// Does not clip: r must already lie inside the grid, as a span past the right edge would run into
// the next row.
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
    // Also keeps the comparison below from reading past the end of shown_.
    if (shown_.size() != cells_.size())
        return true;
    auto row = cells_.begin() + ptrdiff_t(y) * cols_;
    return !std::equal(row, row + cols_, shown_.begin() + ptrdiff_t(y) * cols_);
}

void Screen::clearDamage() { shown_ = cells_; }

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
        // The last row gets its newline too.
        out += '\n';
    }
    return out;
}

}  // namespace dev
