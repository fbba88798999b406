// The quote view of the real program: which columns it shows for the
// settings, with their headers, widths and alignment, and what its rows
// show of the quote file.
#include "support/driver.h"
#include "support/fixtures.h"

#include "core.h"
#include "services.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zebtest;

namespace {

// Compares the list the running program shows with tables written out here. The column test
// switches settings flags off and derives most expected headers from the full layout; the row test
// stores its own quote records and reads cells, icons and title back. Settings and files are put
// in place before Zeb is constructed, so the program finds them at its start, and Quit ends each
// run. The names below are the flags for the optional columns.
const char16_t* kQuoteFlags[] = {u"Exchange",  u"LastPrice",   u"Change",  u"PctChange", u"Volume",      u"EPS",
                                 u"PrevClose", u"LastTrdDate", u"PER",     u"MarketCap", u"LastTrdTime", u"HighPrice",
                                 u"LowPrice",  u"YearHigh",    u"YearLow", u"SharesOut", u"CoName"};

// One expected column; width and format are compared unchanged with what the list snapshot
// reports.
struct Column {
    const char* header;
    int width;
    const char* format;
};

// In display order, which is not the flag order: Prev Close stands before EPS here. There are
// nineteen columns for seventeen flags, because Symbol and i have none and stay when every flag is
// off. The i column has width 0 but still counts in the snapshot.
const Column kAllColumns[] = {
    {"Symbol", 70, "left"},
    {"Exch", 45, "left"},
    {"Last $", 55, "right"},
    {"Change", 60, "right"},
    {"% Chg", 60, "right"},
    {"Volume", 75, "right"},
    {"Prev Close", 65, "right"},
    {"EPS", 65, "right"},
    {"Last Trd Date", 65, "right"},
    {"Trade Time", 65, "right"},
    {"PER", 65, "right"},
    {"Market Cap", 75, "right"},
    {"High", 50, "right"},
    {"Low", 50, "right"},
    {"Yr High", 60, "right"},
    {"Yr Low", 60, "right"},
    {"Shares Out", 95, "right"},
    {"Company Name", 120, "left"},
    {"i", 0, "left"},
};

TEST(QuoteViewColumns, FollowTheSettings)
{
    // The header vectors are compared whole, so a column in the wrong place fails as surely as a
    // missing one.
    struct Case {
        const char* name;
        std::vector<const char16_t*> off;  // flags switched off after the first start
        std::vector<std::string> headers;
    };
    std::vector<std::string> all;
    for (const Column& c : kAllColumns)
        all.push_back(c.header);
    std::vector<std::string> noExchange = all;
    // Index 1 is Exch; a new column put before it in kAllColumns would make this drop the wrong
    // header.
    noExchange.erase(noExchange.begin() + 1);
    std::vector<const char16_t*> everyFlag(std::begin(kQuoteFlags), std::end(kQuoteFlags));
    const Case cases[] = {
        {"all on", {}, all},
        {"all off", everyFlag, {"Symbol", "i"}},
        {"Exchange off", {u"Exchange"}, noExchange},
        {"Change and Company Name off",
         {u"Change", u"CoName"},
         {"Symbol", "Exch", "Last $", "% Chg", "Volume", "Prev Close", "EPS", "Last Trd Date", "Trade Time", "PER",
          "Market Cap", "High", "Low", "Yr High", "Yr Low", "Shares Out", "i"}},
    };
    for (const Case& c : cases) {
        // A fresh device for each case keeps the flags switched off in one from reaching the next.
        StartedDevice device;
        for (const char16_t* name : c.off)
            SetFlag(device.dir.path(), name, 0);
        Zeb z(device.options());
        ListSnapshot list = z.list();
        EXPECT_EQ(list.headers(), c.headers) << c.name;
        // Widths and alignment are checked only with nothing switched off, where position i in the
        // list matches position i in kAllColumns. The size assertion keeps the loop inside that
        // table.
        if (c.off.empty()) {
            ASSERT_EQ(list.columns.size(), std::size(kAllColumns));
            for (size_t i = 0; i < list.columns.size(); i++) {
                EXPECT_EQ(list.columns[i].width, kAllColumns[i].width) << kAllColumns[i].header;
                EXPECT_EQ(list.columns[i].format, kAllColumns[i].format) << kAllColumns[i].header;
            }
        }
        // The row-index column is last and holds the row's table index.
        ASSERT_EQ(list.rows.size(), 1u) << c.name;
        EXPECT_EQ(list.rows[0].cells.back(), "0") << c.name;
        EXPECT_EQ(list.rows[0].param, 0) << c.name;
        Quit(z);
    }
}

TEST(QuoteViewRows, ShowTheFieldsAsStored)
{
    StartedDevice device;
    std::u16string content = u"\uFEFF";
    // Record order in the file: Symbol, Exchange, PrevClose, EPS, LastTrdDate,
    // PER, LastPrice, Change, PctChange, Volume, ...
    content += Record({u"UP", u"U", u"10.00", u"1.2", u"12/1/2006", u"15", u"10.25", u"+0.25", u"+2.5%", u"1000"});
    // From here the records stop early; the fields they leave out are expected to show as "*", as
    // the last price and change of NONE do.
    content += Record({u"DOWN", u"G", u"*", u"*", u"*", u"*", u"N/A", u"-1.10"});
    content += Record({u"FLAT", u"?", u"*", u"*", u"*", u"*", u"3", u"0.00"});
    content += Record({u"NONE", u"a"});
    writeFile(device.path(kQuoteFile), utf16le(content));
    Zeb z(device.options());
    ListSnapshot list = z.list();
    ASSERT_EQ(list.rows.size(), 4u);
    struct Expected {
        const char* symbol;
        const char* exch;
        const char* last;
        const char* change;
        int image;  // 0 up, 1 down, 2 flat
    };
    // The exchange code is translated for display: U gives USA, G gives L, a gives SA, and the
    // unknown ? gives an empty cell. The image follows the sign of Change, not the price: DOWN has
    // N/A as its last price yet gets 1 for -1.10, while 0.00 and a missing change both give 2.
    const Expected rows[] = {{"UP", "USA", "10.25", "+0.25", 0},
                             {"DOWN", "L", "N/A", "-1.10", 1},
                             {"FLAT", "", "3", "0.00", 2},
                             {"NONE", "SA", "*", "*", 2}};
    for (int r = 0; r < 4; r++) {
        EXPECT_EQ(list.cell(r, "Symbol"), rows[r].symbol);
        EXPECT_EQ(list.cell(r, "Exch"), rows[r].exch) << rows[r].symbol;
        EXPECT_EQ(list.cell(r, "Last $"), rows[r].last) << rows[r].symbol;
        EXPECT_EQ(list.cell(r, "Change"), rows[r].change) << rows[r].symbol;
        EXPECT_EQ(list.rows[size_t(r)].image, rows[r].image) << rows[r].symbol;
        // The list is unsorted, so the table index in the i column and in param equals the row
        // number.
        EXPECT_EQ(list.cell(r, "i"), std::to_string(r)) << rows[r].symbol;
        EXPECT_EQ(list.rows[size_t(r)].param, r) << rows[r].symbol;
    }
    EXPECT_EQ(list.cell(0, "Prev Close"), "10.00");
    EXPECT_EQ(list.cell(0, "Last Trd Date"), "12/1/2006");
    EXPECT_EQ(list.cell(0, "PER"), "15");
    EXPECT_EQ(list.cell(0, "% Chg"), "+2.5%");
    // The bracketed figure is padded to two places and matches the four rows; the hour has no
    // leading zero.
    EXPECT_EQ(z.title(), "ZEB- 9:05( 4)");
    Quit(z);
}

// Runs without a prepared device, setting only the clock, so 14:30:00 must appear as 14:30.
TEST(QuoteViewRows, TitleShowsTheStartTime)
{
    Options o;
    o.clock = "2026-12-21T14:30:00";
    Zeb z(o);
    EXPECT_EQ(z.title(), "ZEB- 14:30( 1)");
    Quit(z);
}

}  // namespace
