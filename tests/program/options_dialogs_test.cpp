// The two options dialogs are made from their views' column tables: each
// comes out exactly as its resource lists it, control for control.
#include "exchanges/resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compares the two dialog templates with tables written out by hand, so a change to a column table
// that moves, renames or renumbers a control is noticed. Each test passes its template, caption,
// height and list of Control entries to ExpectControls, which checks the frame first and then the
// controls one by one in order. Kind stands for both the window class and the style of a control,
// and StyleOf turns it into the style bits.
enum Kind { Static, Check, Button };

// The members are in the order of the braces in the tables below: text, id, kind, then position
// and size in dialog units.
struct Control {
    const char16_t* text;
    int id;
    Kind kind;
    short x, y, cx, cy;
};

// A null text gives the same empty string as an empty one. Each unit is cut to a char, which is
// exact for the ASCII texts compared here.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; text++)
        out += char(*text);
    return out;
}

// Check boxes and buttons carry WS_TABSTOP and the static text does not. The 0 at the end is for a
// value outside the enum.
DWORD StyleOf(Kind kind)
{
    switch (kind) {
    case Static: return WS_CHILD | WS_VISIBLE | SS_LEFT;
    case Check: return WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
    case Button: return WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    }
    return 0;
}

// Width, font and frame style are the same for both dialogs and are fixed here; only caption,
// height and controls are passed in.
void ExpectControls(const DLGTEMPLATEW& dialog, const char* caption, short cy, const std::vector<Control>& controls)
{
    EXPECT_EQ(Narrow(dialog.caption), caption);
    EXPECT_EQ(Narrow(dialog.fontName), "System");
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.cx, 160);
    EXPECT_EQ(dialog.cy, cy);
    EXPECT_EQ(dialog.style, DWORD(WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT));
    // A wrong count leaves the function at once, so the loop never indexes past the end of the
    // shorter list.
    ASSERT_EQ(dialog.itemCount, int(controls.size())) << caption;
    for (size_t i = 0; i < controls.size(); i++) {
        const DLGITEMTEMPLATEW& item = dialog.items[i];
        const Control& want = controls[i];
        SCOPED_TRACE(std::string(caption) + ": " + Narrow(want.text));
        EXPECT_EQ(Narrow(item.className), want.kind == Static ? "STATIC" : "BUTTON");
        EXPECT_EQ(Narrow(item.text), Narrow(want.text));
        EXPECT_EQ(item.id, want.id);
        EXPECT_EQ(item.style, StyleOf(want.kind));
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
    }
}

// There are 20 controls: the heading, 17 check boxes and two buttons. The ids do not follow the
// screen order, so each must be checked with its text. The longer column ends at 72 + 8 = 80; with
// a gap of 8 the buttons stand at 88, end at 96, and 8 more give the height of 104.
TEST(OptionsDialogs, QuoteOptionsStandsAsItsResourceLists)
{
    ExpectControls(QuoteOptionsDialogTemplate, "Quote Options", 104,
                   {
                       {u"Select the columns to display:", -1, Static, 4, 0, 152, 8},
                       {u"Exchange", 1001, Check, 4, 8, 72, 8},
                       {u"Last Price", 1006, Check, 4, 16, 72, 8},
                       {u"Change", 1007, Check, 4, 24, 72, 8},
                       {u"Pct Change", 1008, Check, 4, 32, 72, 8},
                       {u"Volume", 1009, Check, 4, 40, 72, 8},
                       {u"Prev Close", 1002, Check, 4, 48, 72, 8},
                       {u"EPS", 1003, Check, 4, 56, 72, 8},
                       {u"P/E Ratio", 1004, Check, 4, 64, 72, 8},
                       {u"Last Trd Dt", 1005, Check, 4, 72, 72, 8},
                       {u"High Price", 1012, Check, 84, 8, 72, 8},
                       {u"Low Price", 1013, Check, 84, 16, 72, 8},
                       {u"Year High", 1014, Check, 84, 24, 72, 8},
                       {u"Year Low", 1015, Check, 84, 32, 72, 8},
                       {u"Name", 1017, Check, 84, 40, 72, 8},
                       {u"Shares Out", 1016, Check, 84, 48, 72, 8},
                       {u"Market Cap", 1020, Check, 84, 56, 72, 8},
                       {u"Last Trd Time", 1010, Check, 84, 64, 72, 8},
                       {u"&Apply", 1018, Button, 20, 88, 52, 8},
                       {u"&Cancel", 1019, Button, 88, 88, 52, 8},
                   });
}

// The same layout with 11 check boxes: the longer column ends at 48 + 8 = 56, the buttons stand at
// 64 and end at 72, and the height is 80. Apply and Cancel have the same ids as in the quote
// dialog.
TEST(OptionsDialogs, PortfolioOptionsStandsAsItsResourceLists)
{
    ExpectControls(PortfolioOptionsDialogTemplate, "Portfolio Options", 80,
                   {
                       {u"Select the columns to display:", -1, Static, 4, 0, 152, 8},
                       {u"Account", 1060, Check, 4, 8, 72, 8},
                       {u"Last Price", 1055, Check, 4, 16, 72, 8},
                       {u"Change", 1051, Check, 4, 24, 72, 8},
                       {u"Nbr of Shares", 1046, Check, 4, 32, 72, 8},
                       {u"Price/Share", 1030, Check, 4, 40, 72, 8},
                       {u"Commission", 1031, Check, 4, 48, 72, 8},
                       {u"Total Cost", 1048, Check, 84, 8, 72, 8},
                       {u"Current Value", 1049, Check, 84, 16, 72, 8},
                       {u"Pct Return", 1052, Check, 84, 24, 72, 8},
                       {u"Tx Date", 1054, Check, 84, 32, 72, 8},
                       {u"Gain/Loss", 1057, Check, 84, 40, 72, 8},
                       {u"&Apply", 1018, Button, 20, 64, 52, 8},
                       {u"&Cancel", 1019, Button, 88, 64, 52, 8},
                   });
}

}  // namespace
