// Colour choice of the terminal backend: COLORREF values (0x00BBGGRR) to
// the nearest colour of a 256-colour and of an 8-colour terminal.
#include "terminal/palette.h"

#include "core.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalPalette, NearestOf256)
{
    struct Case {
        uint32_t colorref;
        int want;
    };
    const Case cases[] = {
        {0x000000, 16},                       // black: the cube's corner
        {0xFFFFFF, 231},                      // white
        {0x0000FF, 196},                      // pure red (red is the low byte)
        {0x00FF00, 46},                       // pure green
        {0xFF0000, 21},                       // pure blue
        {0x00C000, 34},                       // a darker green: 192 is nearest the level 175
        {0x5F87AF, 16 + 36 * 3 + 6 * 2 + 1},  // exactly the cube levels (175, 135, 95)
        {0x808080, 244},                      // mid grey lies on the grey ramp, not the cube
        {0xC0C0C0, 250},                      // light grey
        {0x060606, 232},                      // near black: the ramp's darkest step beats the cube
        {0xF0F0F0, 255},                      // near white: the ramp's lightest step
    };
    for (const Case& c : cases)
        EXPECT_EQ(dev::nearestColor256(c.colorref), c.want) << std::hex << "colorref 0x" << c.colorref;
}

TEST(TerminalPalette, NearestOf8AndDefault)
{
    struct Case {
        uint32_t colorref;
        int colors;
        int want;
    };
    const Case cases[] = {
        {0x000000, 8, 0},
        {0x0000FF, 8, 1},
        {0x00C000, 8, 2},
        {0x00FFFF, 8, 3},
        {0xFF0000, 8, 4},
        {0x800080, 8, 5},
        {0xFFFF00, 8, 6},
        {0xC0C0C0, 8, 7},
        {0x7F7F7F, 8, 0},
        {0x0000FF, 16, 1},
        {0x0000FF, 88, 1},
        {0x0000FF, 256, 196},
        {dev::kDefaultColor, 256, -1},
        {dev::kDefaultColor, 8, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dev::terminalColor(c.colorref, c.colors), c.want)
            << std::hex << "colorref 0x" << c.colorref << std::dec << " with " << c.colors << " colours";
}

}  // namespace
