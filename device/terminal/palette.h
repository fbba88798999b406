// Colour choice for the terminal: a COLORREF to the nearest colour a
// terminal offers. Kept apart from curses so it can be checked alone.
#pragma once

#include <cstdint>

namespace dev {

// -1 is the terminal's own colour (for kDefaultColor).
// The nearest of the 240 fixed colours of a 256-colour terminal (the
// 6x6x6 cube and the grey ramp, 16..255); the first 16 are left out
// because every terminal theme redefines them.
int nearestColor256(uint32_t colorref);
// The nearest of the eight basic colours in curses order (black, red,
// green, yellow, blue, magenta, cyan, white).
int nearestColor8(uint32_t colorref);
// The colour index for a terminal with this many colours.
int terminalColor(uint32_t colorref, int colors);

}  // namespace dev
