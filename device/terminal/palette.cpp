// Nearest terminal colours for COLORREF values (0x00BBGGRR).
#include "palette.h"

#include "core.h"

#include <cstdlib>

namespace dev {

namespace {

struct Rgb {
    int r, g, b;
};

Rgb split(uint32_t c) { return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)}; }

int dist2(Rgb a, Rgb b)
{
    int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int nearestCubeLevel(int v)
{
    int best = 0;
    for (int i = 1; i < 6; i++)
        if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v))
            best = i;
    return best;
}

}  // namespace

int nearestColor256(uint32_t colorref)
{
    Rgb c = split(colorref);
    int ri = nearestCubeLevel(c.r), gi = nearestCubeLevel(c.g), bi = nearestCubeLevel(c.b);
    Rgb cube{kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]};
    // The grey ramp runs 8, 18, ..., 238 in 24 steps.
    int avg = (c.r + c.g + c.b) / 3;
    int gi24 = avg <= 8 ? 0 : avg >= 238 ? 23 : (avg - 8 + 5) / 10;
    int grey = 8 + 10 * gi24;
    if (dist2(c, {grey, grey, grey}) < dist2(c, cube))
        return 232 + gi24;
    return 16 + 36 * ri + 6 * gi + bi;
}

int nearestColor8(uint32_t colorref)
{
    // The basic colours sit at the corners of the colour cube, so the
    // nearest one is each channel rounded to off or full.
    Rgb c = split(colorref);
    return (c.r >= 128 ? 1 : 0) | (c.g >= 128 ? 2 : 0) | (c.b >= 128 ? 4 : 0);
}

int terminalColor(uint32_t colorref, int colors)
{
    if (colorref == kDefaultColor || (colorref >> 24) != 0)
        return -1;
    return colors >= 256 ? nearestColor256(colorref) : nearestColor8(colorref);
}

}  // namespace dev
