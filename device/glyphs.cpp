// The terminal's capabilities (Unicode, colour) and the glyphs of frames
// and marks chosen for them.
#include "core.h"

namespace dev {

Capabilities& caps()
{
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

}  // namespace dev
