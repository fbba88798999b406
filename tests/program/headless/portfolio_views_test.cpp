// The portfolio view and the account summary of the real program: lots
// valued at the watch list's prices, what reaches the portfolio file, the
// sort by a tapped header, the totals per account, and a refresh from a
// real zeb-quoted while the portfolio is shown.
#include "support/driver.h"
#include "support/fixtures.h"
#include "support/quoted_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace zebtest;

namespace {

// A device after its first start, with the given files in place.
struct Device : StartedDevice {
    Device(const std::u16string& quotes, const std::u16string& lots)
    {
        writeFile(path(kQuoteFile), utf16le(u"\uFEFF" + quotes));
        writeFile(path(kPortfolioFile), utf16le(u"\uFEFF" + lots));
    }
};

std::vector<std::string> ColumnCells(const ListSnapshot& list, const std::string& header)
{
    std::vector<std::string> out;
    for (size_t r = 0; r < list.rows.size(); r++)
        out.push_back(list.cell(int(r), header));
    return out;
}

// Taps header number `column` of the shown list from the keyboard.
void TapHeader(Zeb& z, int column, int times = 1)
{
    std::string keys = "F2";
    for (int i = 0; i < column; i++)
        keys += " Right";
    for (int i = 0; i < times; i++)
        keys += " Enter";
    z.key(keys + " Esc");
}

const std::u16string kQuotes = Quote(u"MSFT", u"U", u"12", u"+0.5") + Quote(u"RY", u"T", u"99", u"-1");
// MSFT matches its quote; RY is listed on another exchange only, so it
// keeps its own price; the third lot was never priced.
const std::u16string kLots =
    u"Retire,MSFT,U,*,*,10,10,5,12/1/06#"
    u"Play,RY,U,8,+1,1,10,0,9/1/06#"
    u"Retire,ZZZ,U,*,*,3,1,2,1/15/07#";

TEST(PortfolioScreen, LotsValuedAtTheWatchListPrice)
{
    Device device(kQuotes, kLots);
    Zeb z(device.options());
    z.command(40029);
    ListSnapshot list = z.list();
    EXPECT_EQ(list.headers(), (std::vector<std::string>{"Account", "Symbol", "Ex", "Last $", "Change", "Nbr Shares",
                                                        "Price", "Commission", "Date", "Curr Value", "Total Cost",
                                                        "Gain/Loss", "% Return", "i"}));
    ASSERT_EQ(list.rows.size(), 3u);
    EXPECT_EQ(ColumnCells(list, "Symbol"), (std::vector<std::string>{"MSFT", "RY", "ZZZ"}));
    EXPECT_EQ(ColumnCells(list, "Ex"), (std::vector<std::string>{"USA", "USA", "USA"}));
    EXPECT_EQ(ColumnCells(list, "Last $"), (std::vector<std::string>{"12", "8", "*"}));
    EXPECT_EQ(ColumnCells(list, "Change"), (std::vector<std::string>{"+0.5", "+1", "*"}));
    EXPECT_EQ(ColumnCells(list, "Curr Value"), (std::vector<std::string>{"115", "8", "-2"}));
    EXPECT_EQ(ColumnCells(list, "Total Cost"), (std::vector<std::string>{"105", "10", "5"}));
    EXPECT_EQ(ColumnCells(list, "Gain/Loss"), (std::vector<std::string>{"10", "-2", "-7"}));
    EXPECT_EQ(ColumnCells(list, "% Return"), (std::vector<std::string>{"9.52%", "-20.00%", "-140.00%"}));
    EXPECT_EQ(list.rows[0].image, 0);
    EXPECT_EQ(list.rows[1].image, 1);
    // The icons before the first cells: up for a gain, down for a loss.
    std::string screen = z.screen();
    EXPECT_NE(screen.find("\n\u25B2 Retire"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\n\u25BC Play"), std::string::npos) << screen;

    // The fill writes no file; the next save carries the copied price.
    EXPECT_EQ(device.text(kPortfolioFile)
                  .rfind("\uFEFF"
                         "Retire,MSFT,U,*,*,10,",
                         0),
              0u);
    z.answer({"ok"});
    z.key("Home Down Down Enter");  // a tap on ZZZ
    z.key("Home Down Down Enter");  // the row menu: Speed Insert, Insert, Delete
    Quit(z);
    std::string saved = device.text(kPortfolioFile);
    EXPECT_EQ(saved,
              "\uFEFF"
              "Retire,MSFT,U,12,+0.5,10,10,5,12/1/06#Play,RY,U,8,+1,1,10,0,9/1/06#")
        << saved;
}

TEST(PortfolioScreen, DatesSortAsText)
{
    Device device(kQuotes, kLots);
    // "Date" is column 8; the first tap sorts descending, the second
    // ascending. Text order puts 12/1/06 between 1/15/07 and 9/1/06.
    for (int taps : {1, 2}) {
        Zeb z(device.options());
        z.command(40029);
        TapHeader(z, 8, taps);
        std::vector<std::string> descending = {"9/1/06", "12/1/06", "1/15/07"};
        std::vector<std::string> ascending = {"1/15/07", "12/1/06", "9/1/06"};
        EXPECT_EQ(ColumnCells(z.list(), "Date"), taps == 1 ? descending : ascending) << taps << " taps";
        Quit(z);
    }
}

TEST(AccountSummaryScreen, TotalsPerAccountSortedByGain)
{
    Device device(kQuotes, kLots + u"retire,IBM,U,25,*,10,20,5,1/2/07#");
    Zeb z(device.options());
    // The summary takes the lots' prices as the portfolio view last left
    // them.
    z.command(40029);
    z.command(40045);
    ListSnapshot list = z.list();
    EXPECT_EQ(list.headers(),
              (std::vector<std::string>{"Account", "Curr Value", "Gain/Loss", "Total Cost", "% Change"}));
    ASSERT_EQ(list.rows.size(), 3u);
    EXPECT_EQ(ColumnCells(list, "Account"), (std::vector<std::string>{"Retire", "Play", "retire"}));
    EXPECT_EQ(ColumnCells(list, "Curr Value"), (std::vector<std::string>{"$113", "$8", "$245"}));
    EXPECT_EQ(ColumnCells(list, "Gain/Loss"), (std::vector<std::string>{"$3", "$-2", "$40"}));
    EXPECT_EQ(ColumnCells(list, "Total Cost"), (std::vector<std::string>{"$110", "$10", "$205"}));
    EXPECT_EQ(ColumnCells(list, "% Change"), (std::vector<std::string>{"2.73%", "-20.00%", "19.51%"}));
    EXPECT_EQ(list.rows[0].image, 0);
    EXPECT_EQ(list.rows[1].image, 1);

    // "Gain/Loss" is column 2; the first tap sorts descending.
    TapHeader(z, 2);
    EXPECT_EQ(ColumnCells(z.list(), "Account"), (std::vector<std::string>{"retire", "Retire", "Play"}));
    Quit(z);
}

TEST(PortfolioScreen, RefreshUnderThePortfolioUpdatesItsPrices)
{
    char market[] = "/tmp/zeb-portfolio-market-XXXXXX";
    int fd = mkstemp(market);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(market) << "MSFT,Microsoft Corp,20.00,19.50\n";
    QuotedProcess service;
    ASSERT_TRUE(service.start({"--port", "0", "--market", market}));

    Device device(kQuotes, kLots);
    Options o = device.options();
    o.quoteServer = "127.0.0.1:" + std::to_string(service.port());
    Zeb z(o);
    z.command(40029);
    ASSERT_EQ(z.list().cell(0, "Last $"), "12");
    // Sorted, so that the update shows it puts the rows back in table order.
    TapHeader(z, 1);
    ASSERT_EQ(z.list().cell(0, "Symbol"), "ZZZ");
    z.command(40005);
    ListSnapshot list = z.list();
    EXPECT_EQ(ColumnCells(list, "Symbol"), (std::vector<std::string>{"MSFT", "RY", "ZZZ"}));
    EXPECT_EQ(list.cell(0, "Last $"), "20.00");
    EXPECT_EQ(list.cell(0, "Change"), "+0.50");
    EXPECT_EQ(list.cell(0, "Curr Value"), "195");
    EXPECT_EQ(list.cell(0, "% Return"), "85.71%");
    EXPECT_EQ(list.cell(1, "Last $"), "8") << "a lot without a quote keeps its price";
    Quit(z);
    unlink(market);
}

}  // namespace
