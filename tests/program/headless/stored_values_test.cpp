// What the real program makes of stored texts that are no numbers and of
// a damaged portfolio file: the values, totals and sorts of its views, and
// the lots it keeps and writes back.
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

std::vector<std::string> Column(const ListSnapshot& list, const std::string& header)
{
    std::vector<std::string> out;
    for (size_t r = 0; r < list.rows.size(); r++)
        out.push_back(list.cell(int(r), header));
    return out;
}

// Taps the header of the shown list named so, from the keyboard.
void TapHeader(Zeb& z, const std::string& header)
{
    std::vector<std::string> headers = z.list().headers();
    std::string keys = "F2";
    for (size_t i = 0; i < headers.size() && headers[i] != header; i++)
        keys += " Right";
    z.key(keys + " Enter Esc");
}

// "inf", "nan" and an overflow count as 0, as hex does: in the lots'
// values, the account totals, and the sorts of both views.
TEST(StoredValues, TextsThatAreNoFiniteNumberCountAsZero)
{
    Device device(Quote(u"AAA", u"U", u"inf") + Quote(u"BBB", u"U", u"nan") + Quote(u"CCC", u"U", u"1e999") +
                      Quote(u"DDD", u"U", u"5") + Quote(u"EEE", u"U", u"-1") + Quote(u"FFF", u"U", u"0x10"),
                  u"IRA,AAA,U,*,*,10,2,1,1/2/26#"       // the price is inf
                  u"IRA,BBB,U,*,*,nan,2,1,1/2/26#"      // the shares
                  u"Roth,CCC,U,*,*,10,1e999,0,1/2/26#"  // the purchase price
                  u"Roth,DDD,U,*,*,10,2,-inf,1/2/26#"); // the commission
    Zeb z(device.options());
    // Highest first: the odd ones among the zeros, between 5 and -1.
    TapHeader(z, "Last $");
    std::vector<std::string> last = Column(z.list(), "Last $");
    ASSERT_EQ(last.size(), 6u);
    EXPECT_EQ(last.front(), "5");
    EXPECT_EQ(last.back(), "-1");

    z.command(40029);
    ListSnapshot lots = z.list();
    EXPECT_EQ(Column(lots, "Curr Value"), (std::vector<std::string>{"-1", "-1", "0", "50"}));
    EXPECT_EQ(Column(lots, "Total Cost"), (std::vector<std::string>{"21", "1", "0", "20"}));
    EXPECT_EQ(Column(lots, "Gain/Loss"), (std::vector<std::string>{"-22", "-2", "0", "30"}));
    EXPECT_EQ(Column(lots, "% Return"), (std::vector<std::string>{"-104.76%", "-200.00%", "n/a", "150.00%"}));
    TapHeader(z, "Price");
    EXPECT_EQ(Column(z.list(), "Symbol").back(), "CCC") << "1e999 sorts as 0";

    z.command(40045);
    ListSnapshot summary = z.list();
    EXPECT_EQ(Column(summary, "Account"), (std::vector<std::string>{"IRA", "Roth"}));
    EXPECT_EQ(Column(summary, "Curr Value"), (std::vector<std::string>{"$-2", "$50"}));
    EXPECT_EQ(Column(summary, "Total Cost"), (std::vector<std::string>{"$22", "$20"}));
    EXPECT_EQ(Column(summary, "% Change"), (std::vector<std::string>{"-109.09%", "150.00%"}));
    Quit(z);
}

// A lot cut short keeps what it has and leaves the next lot whole, on the
// screen and in the file the next save writes.
TEST(StoredValues, ACutLotTakesNothingOfTheNext)
{
    Device device(Quote(u"BBB", u"U", u"1") + Quote(u"CCC", u"U", u"1"),
                  u"IRA,BBB,U,1,*,2#IRA,CCC,U,1,*,3,4,5,1/2/26#Roth,DDD,U,1,*,1,1,0,3/4/26#");
    Zeb z(device.options());
    z.command(40029);
    ListSnapshot lots = z.list();
    EXPECT_EQ(Column(lots, "Symbol"), (std::vector<std::string>{"BBB", "CCC", "DDD"}));
    EXPECT_EQ(Column(lots, "Nbr Shares"), (std::vector<std::string>{"2", "3", "1"}));
    EXPECT_EQ(Column(lots, "Date"), (std::vector<std::string>{"*", "1/2/26", "3/4/26"}));
    // Delete the last lot: the save writes the others back.
    z.answer({"ok"});
    z.key("End Enter");
    z.key("Home Down Down Enter");
    EXPECT_EQ(device.text(kPortfolioFile), "\uFEFFIRA,BBB,U,1,*,2,*,*,*#IRA,CCC,U,1,*,3,4,5,1/2/26#");
    z.command(40045);
    EXPECT_EQ(Column(z.list(), "Total Cost"), (std::vector<std::string>{"$17"}));
    Quit(z);
}

}  // namespace
