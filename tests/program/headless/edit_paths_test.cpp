// Edits of the real program that cross the two tables: an Edit from the
// quote view that corrects the symbol or the exchange of the lot it shows,
// and an Edit whose date the control could not show; each checked in the
// files and in the totals the views show afterwards.
#include "support/driver.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zebtest;

namespace {

struct Device : StartedDevice {
    Device(const std::u16string& quotes, const std::u16string& lots)
    {
        writeFile(path(kQuoteFile), utf16le(u"\uFEFF" + quotes));
        writeFile(path(kPortfolioFile), utf16le(u"\uFEFF" + lots));
    }
};

bool DialogOpen(Zeb& z) { return z.windows().find("text=\"Edit\"") != std::string::npos; }

std::vector<std::string> Boxes(Zeb& z)
{
    std::vector<std::string> out;
    for (const MessageBoxRecord& b : z.boxes())
        out.push_back(b.caption + ": " + b.text);
    return out;
}

std::vector<std::string> Column(const ListSnapshot& list, const std::string& header)
{
    std::vector<std::string> out;
    for (size_t r = 0; r < list.rows.size(); r++)
        out.push_back(list.cell(int(r), header));
    return out;
}

// Edit from the row menu of the first row of the shown view.
void OpenEdit(Zeb& z)
{
    z.key("Home Enter");
    z.key("Home Down Down Down Enter");
}

// The dialog shows AAA's first lot; OK changes that lot, whatever the user
// corrected, and adds none: the shares, the costs and the account's totals
// stay those of the lots the user has.
TEST(EditFromQuotes, ACorrectedSymbolOrExchangeChangesTheLotShown)
{
    struct Case {
        const char* name;
        const char* keys;  // from the symbol edit, before OK
        const char* text;  // typed after the keys
        const char* lot;   // the first lot afterwards
        const char* quote; // row 0 of the watch list afterwards, its first fields
    };
    const Case cases[] = {
        {"symbol corrected", "End BSpace", "b", "IRA,AAB,U,12,*,100,10,35,1/2/26#", "AAB,U,*,*,*,*,12,"},
        {"exchange corrected", "Tab Down", "", "IRA,AAA,T,12,*,100,10,35,1/2/26#", "AAA,T,*,*,*,*,12,"},
        {"nothing corrected", "", "", "IRA,AAA,U,12,*,100,10,35,1/2/26#", "AAA,U,*,*,*,*,12,"},
    };
    // The second lot of AAA stays as it is in every case.
    const std::u16string other = u"Roth,AAA,U,12,*,5,8,0,3/4/25#";
    for (const Case& c : cases) {
        Device device(Quote(u"AAA", u"U", u"12") + Quote(u"MSFT", u"U", u"30"),
                      u"IRA,AAA,U,12,*,100,10,35,1/2/26#" + other);
        Zeb z(device.options());
        OpenEdit(z);
        ASSERT_TRUE(DialogOpen(z)) << c.name;
        if (*c.keys)
            z.key(c.keys);
        if (*c.text)
            z.type(c.text);
        z.key("Enter");
        EXPECT_FALSE(DialogOpen(z)) << c.name;
        EXPECT_TRUE(Boxes(z).empty()) << c.name << ": " << Boxes(z)[0];
        EXPECT_EQ(device.text(kPortfolioFile), "\uFEFF" + std::string(c.lot) + fromUtf16le(utf16le(other)))
            << c.name;
        std::string quotes = device.text(kQuoteFile);
        EXPECT_EQ(quotes.rfind("\uFEFF" + std::string(c.quote), 0), 0u) << c.name << ": " << quotes;

        z.command(40029);
        EXPECT_EQ(Column(z.list(), "Nbr Shares"), (std::vector<std::string>{"100", "5"})) << c.name;
        z.command(40045);
        ListSnapshot summary = z.list();
        EXPECT_EQ(Column(summary, "Account"), (std::vector<std::string>{"IRA", "Roth"})) << c.name;
        EXPECT_EQ(Column(summary, "Total Cost"), (std::vector<std::string>{"$1035", "$40"})) << c.name;
        Quit(z);
    }
}

// A stored date the control cannot show ("*") is shown as today's. Left
// alone, the stored text stays; any change of the control is stored, one
// that comes back to the date shown, or picks it again, included.
TEST(EditDates, AnyChangeOfTheDateIsStored)
{
    struct Case {
        const char* name;
        int view;
        const char* keys;  // in the date control
        const char* text;  // typed there after the keys
        const char* date;  // stored
    };
    // From the symbol edit the date is five stops on.
    const Case cases[] = {
        {"left alone, portfolio view", 40029, "", "", "*"},
        {"left alone, quote view", 40028, "", "", "*"},
        {"today's month typed again", 40029, "", "12", "12/21/26"},
        {"up and down again", 40029, "Up Down", "", "12/21/26"},
        {"up and down again, quote view", 40028, "Up Down", "", "12/21/26"},
        {"another month", 40029, "Down", "", "11/21/26"},
    };
    for (const Case& c : cases) {
        Device device(Quote(u"AAA", u"U", u"12"), u"IRA,AAA,U,12,*,100,10,35,*#");
        Zeb z(device.options());
        z.command(c.view);
        OpenEdit(z);
        ASSERT_TRUE(DialogOpen(z)) << c.name;
        z.key("Tab Tab Tab Tab Tab");
        if (*c.keys)
            z.key(c.keys);
        if (*c.text)
            z.type(c.text);
        z.key("Enter");
        EXPECT_FALSE(DialogOpen(z)) << c.name;
        EXPECT_TRUE(Boxes(z).empty()) << c.name << ": " << Boxes(z)[0];
        EXPECT_EQ(device.text(kPortfolioFile), "\uFEFFIRA,AAA,U,12,*,100,10,35," + std::string(c.date) + "#")
            << c.name;
        Quit(z);
    }
}

}  // namespace
