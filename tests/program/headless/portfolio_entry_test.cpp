// The entry dialogs of the real program driven from the keyboard: an
// Insert typed field by field, a refused amount put right, an Edit of a
// lot from the portfolio view, and a Speed Insert list; each checked in
// the files it leaves.
#include "support/driver.h"
#include "support/fixtures.h"

#include "core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace zebtest;

namespace {

// A new watch-list row as the entry dialogs make it, in file order.
std::string NewQuote(const std::string& symbol, const std::string& code, const std::string& last)
{
    return fromUtf16le(utf16le(Quote(dev::fromUtf8(symbol), dev::fromUtf8(code), dev::fromUtf8(last))));
}

// After a first start, which seeds the watch list with MSFT.
struct Device : StartedDevice {
    Device() = default;
    Device(const std::u16string& quotes, const std::u16string& lots)
    {
        writeFile(path(kQuoteFile), utf16le(u"\uFEFF" + quotes));
        writeFile(path(kPortfolioFile), utf16le(u"\uFEFF" + lots));
    }
};

bool DialogOpen(Zeb& z, const std::string& title)
{
    return z.windows().find("text=\"" + title + "\"") != std::string::npos;
}

std::vector<std::string> Boxes(Zeb& z)
{
    std::vector<std::string> out;
    for (const MessageBoxRecord& b : z.boxes())
        out.push_back(b.caption + ": " + b.text);
    return out;
}

// The text of a dialog control, from the window list.
std::string ControlText(Zeb& z, int id)
{
    std::string w = z.windows();
    size_t at = w.find(" id=" + std::to_string(id) + " text=\"");
    if (at == std::string::npos)
        return "<no control>";
    size_t start = w.find('"', at) + 1;
    return w.substr(start, w.find('"', start) - start);
}

TEST(StockEntryKeys, InsertTypedFieldByField)
{
    Device device;
    Zeb z(device.options());
    z.command(40047);
    ASSERT_TRUE(DialogOpen(z, "Insert"));
    // Symbol, exchange (Down: the next one, Canada TSE), shares, price,
    // commission, the date as it stands, account, last price.
    z.type("brk-b");
    z.key("Tab Down Tab");
    z.type("10");
    z.key("Tab");
    z.type("20");
    z.key("Tab");
    z.type("5");
    z.key("Tab Tab");
    z.type("Retire");
    z.key("Tab");
    z.type("25");
    z.key("Enter");
    EXPECT_FALSE(DialogOpen(z, "Insert"));
    EXPECT_TRUE(Boxes(z).empty()) << Boxes(z)[0];
    EXPECT_EQ(device.text(kPortfolioFile),
              "\uFEFF"
              "Retire,BRK-B,T,25,*,10,20,5,12/21/26#");
    std::string quotes = device.text(kQuoteFile);
    EXPECT_NE(quotes.find("#" + NewQuote("BRK-B", "T", "25")), std::string::npos) << quotes;
    EXPECT_EQ(quotes.rfind("\uFEFF"
                           "MSFT,U,",
                           0),
              0u)
        << quotes;
    // The quote view shows the new row.
    ListSnapshot list = z.list();
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(list.cell(1, "Symbol"), "BRK-B");
    EXPECT_EQ(list.cell(1, "Exch"), "TO");
    Quit(z);
}

TEST(StockEntryKeys, ARefusedAmountIsPutRight)
{
    Device device;
    Zeb z(device.options());
    z.command(40047);
    z.type("ibm");
    z.key("Tab Tab Tab");
    z.type("1,000");
    z.answer({"ok"});
    z.key("Enter");
    EXPECT_EQ(Boxes(z), std::vector<std::string>{"Validation Error: The dollar value cannot contain ','"});
    ASSERT_TRUE(DialogOpen(z, "Insert"));
    EXPECT_EQ(ControlText(z, 1024), "IBM") << "the entry stays as typed";
    EXPECT_EQ(ControlText(z, 1030), "1,000");
    EXPECT_EQ(device.text(kPortfolioFile), "") << "nothing is stored yet";
    // Back to the price field, which the box took the focus from.
    z.key("S-Tab Tab");
    z.key("BSpace BSpace BSpace BSpace BSpace");
    z.type("1000");
    z.key("Enter");
    EXPECT_FALSE(DialogOpen(z, "Insert"));
    EXPECT_EQ(device.text(kPortfolioFile),
              "\uFEFF"
              " ,IBM,U,0,*,0,1000,0,12/21/26#");
    Quit(z);
}

TEST(StockEntryKeys, ACharacterBeyondSixteenBitsIsStoredWholeOrNotAtAll)
{
    Device device;
    Zeb z(device.options());
    z.command(40047);
    ASSERT_TRUE(DialogOpen(z, "Insert"));
    // The driver types in UTF-16 units, as the platform's WM_CHAR comes:
    // at the field's limit of 9 units the pair does not fit, and neither
    // half is kept.
    z.type("ABCDEFGH\U0001F600");
    EXPECT_EQ(ControlText(z, 1024), "ABCDEFGH");
    z.type("I");
    EXPECT_EQ(ControlText(z, 1024), "ABCDEFGHI") << "the limit is left for what fits";
    // The cursor and the deletion keys step over a pair.
    z.key("BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace");
    z.type("A\U0001F600B");
    z.key("Left Left");
    z.type("x");
    EXPECT_EQ(ControlText(z, 1024), "AX\U0001F600B");
    z.key("Delete");
    EXPECT_EQ(ControlText(z, 1024), "AXB");
    z.type("\U0001F600");
    z.key("End BSpace BSpace");
    EXPECT_EQ(ControlText(z, 1024), "AX");
    // The account box's field likewise.
    z.key("Tab Tab Tab Tab Tab Tab");
    z.type("Savings12\U0001F600");
    EXPECT_EQ(ControlText(z, 1060), "Savings12");
    z.key("Esc");
    EXPECT_FALSE(DialogOpen(z, "Insert"));
    Quit(z);
}

TEST(StockEntryKeys, EditALotFromThePortfolio)
{
    Device device(Quote(u"MSFT", u"U", u"12") + Quote(u"IBM", u"U", u"80"),
                  u"Retire,MSFT,U,*,*,10,10,5,12/1/06#Play,IBM,U,80,*,1,70,0,1/2/07#");
    Zeb z(device.options());
    z.command(40029);
    z.key("Home Enter");                 // a tap on the first lot
    z.key("Home Down Down Down Enter");  // the row menu: Speed Insert, Insert, Delete, Edit
    ASSERT_TRUE(DialogOpen(z, "Edit"));
    EXPECT_EQ(ControlText(z, 1024), "MSFT");
    EXPECT_EQ(ControlText(z, 1029), "10");
    EXPECT_EQ(ControlText(z, 1036), "12/1/06");
    EXPECT_EQ(ControlText(z, 1006), "12") << "the price the portfolio view copied";
    // The shares, then the last price.
    z.key("Tab Tab BSpace BSpace");
    z.type("12");
    z.key("Tab Tab Tab Tab Tab BSpace BSpace");
    z.type("13");
    z.key("Enter");
    EXPECT_FALSE(DialogOpen(z, "Edit"));
    EXPECT_EQ(device.text(kPortfolioFile),
              "\uFEFF"
              "Retire,MSFT,U,13,*,12,10,5,12/1/06#Play,IBM,U,80,*,1,70,0,1/2/07#");
    std::string quotes = device.text(kQuoteFile);
    EXPECT_EQ(quotes.rfind("\uFEFF"
                           "MSFT,U,*,*,*,*,13,",
                           0),
              0u)
        << "the watch list follows the lot: " << quotes;
    // The rebuilt portfolio view shows the lot at the watch list's new price.
    EXPECT_EQ(z.list().cell(0, "Curr Value"), "151");
    Quit(z);
}

// Edit from the row menu, confirmed at once: the dialog shows the stock's
// first lot and a stored date the date control cannot show, and both files
// are written again exactly as they were.
TEST(StockEntryKeys, EditConfirmedUnchangedLeavesBothFilesAsTheyWere)
{
    struct Case {
        const char* name;
        int view;  // the View command
        std::u16string quotes, lots;
        const char* account;  // shown in the dialog
    };
    const Case cases[] = {
        {"quote view, a stock with two lots", 40028, Quote(u"MSFT", u"U", u"12", u"+2") + Quote(u"IBM", u"U", u"80"),
         u"Retire,MSFT,U,12,+2,10,10,5,12/1/06#Play,MSFT,U,12,+2,3,11,1,1/2/07#", "Retire"},
        {"quote view, a lot whose date is missing", 40028, Quote(u"MSFT", u"U", u"12", u"+2"),
         u"Retire,MSFT,U,12,+2,10,10,5,*#", "Retire"},
        {"portfolio view, a lot whose date is missing", 40029, Quote(u"MSFT", u"U", u"12"),
         u"Play,MSFT,U,12,*,3,11,1,*#", "Play"},
    };
    for (const Case& c : cases) {
        Device device(c.quotes, c.lots);
        const std::string quotes = readFile(device.path(kQuoteFile));
        const std::string lots = readFile(device.path(kPortfolioFile));
        Zeb z(device.options());
        z.command(c.view);
        z.key("Home Enter");                 // a tap on the first row
        z.key("Home Down Down Down Enter");  // the row menu's Edit
        ASSERT_TRUE(DialogOpen(z, "Edit")) << c.name;
        EXPECT_EQ(ControlText(z, 1060), c.account) << c.name;
        z.key("Enter");
        EXPECT_FALSE(DialogOpen(z, "Edit")) << c.name;
        EXPECT_TRUE(Boxes(z).empty()) << c.name << ": " << Boxes(z)[0];
        EXPECT_EQ(fromUtf16le(readFile(device.path(kPortfolioFile))), fromUtf16le(lots)) << c.name;
        EXPECT_EQ(fromUtf16le(readFile(device.path(kQuoteFile))), fromUtf16le(quotes)) << c.name;
        Quit(z);
    }
}

// Insert of a symbol the watch list holds: a row never priced takes the
// last price typed, so the portfolio shows the new lot at that price; a
// priced row keeps its own.
TEST(StockEntryKeys, InsertOfAListedSymbolPricesARowThatHasNoPrice)
{
    struct Case {
        const char* name;
        std::u16string listed;
        const char* stored;  // the row's last price afterwards
        const char* value;   // the lot's current value
    };
    const Case cases[] = {
        {"never priced", u"*", "25", "250"},
        {"priced", u"30", "30", "300"},
    };
    for (const Case& c : cases) {
        Device device(Quote(u"IBM", u"U", u"80") + Quote(u"MSFT", u"U", c.listed), u"");
        Zeb z(device.options());
        z.command(40047);
        ASSERT_TRUE(DialogOpen(z, "Insert")) << c.name;
        z.type("msft");
        z.key("Tab Tab");
        z.type("10");
        z.key("Tab Tab Tab Tab Tab");
        z.type("25");
        z.key("Enter");
        EXPECT_FALSE(DialogOpen(z, "Insert")) << c.name;
        EXPECT_TRUE(Boxes(z).empty()) << c.name << ": " << Boxes(z)[0];
        std::string quotes = device.text(kQuoteFile);
        EXPECT_NE(quotes.find("#MSFT,U,*,*,*,*," + std::string(c.stored) + ",*,"), std::string::npos)
            << c.name << ": " << quotes;
        EXPECT_EQ(std::count(quotes.begin(), quotes.end(), '#'), 2) << c.name << ": no row is added";
        EXPECT_EQ(device.text(kPortfolioFile),
                  "\uFEFF"
                  " ,MSFT,U,25,*,10,0,0,12/21/26#")
            << c.name;
        z.command(40029);
        EXPECT_EQ(z.list().cell(0, "Curr Value"), c.value) << c.name;
        Quit(z);
    }
}

TEST(SpeedInsertKeys, TypedListAddsItsSymbols)
{
    Device device;
    Zeb z(device.options());
    z.command(40062);
    ASSERT_TRUE(DialogOpen(z, "Speed Insert"));
    z.type("goog, yhoo  ebay,msft");
    z.key("Enter");
    EXPECT_FALSE(DialogOpen(z, "Speed Insert"));
    EXPECT_EQ(device.text(kQuoteFile).substr(device.text(kQuoteFile).find('#') + 1),
              NewQuote("GOOG", "U", "*") + NewQuote("YHOO", "U", "*") + NewQuote("EBAY", "U", "*"));
    ListSnapshot list = z.list();
    ASSERT_EQ(list.rows.size(), 4u);
    EXPECT_EQ(list.cell(3, "Symbol"), "EBAY");
    EXPECT_EQ(device.text(kPortfolioFile), "") << "no lot is added";
    Quit(z);
}

// A list that fills the edit is added as it is shown, its last symbol
// whole.
TEST(SpeedInsertKeys, AFullEditAddsWhatItShows)
{
    Device device;
    Zeb z(device.options());
    z.command(40062);
    ASSERT_TRUE(DialogOpen(z, "Speed Insert"));
    const std::string list = std::string(90, ' ') + "ibm,googl";
    ASSERT_EQ(list.size(), 99u);
    z.type(list + "xy");
    EXPECT_EQ(ControlText(z, 1080), std::string(90, ' ') + "IBM,GOOGLX") << "the edit takes 100 characters";
    z.key("Enter");
    EXPECT_FALSE(DialogOpen(z, "Speed Insert"));
    std::string quotes = device.text(kQuoteFile);
    EXPECT_EQ(quotes.substr(quotes.find('#') + 1), NewQuote("IBM", "U", "*") + NewQuote("GOOGLX", "U", "*"));
    Quit(z);
}

}  // namespace
