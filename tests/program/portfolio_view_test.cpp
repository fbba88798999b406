// The portfolio view in-process: the columns the settings switch on, the
// values and cells of a lot, the copying of the watch list's prices, both
// fill modes, the comparator for every column, and the deletion of the
// lot behind the focused row.
#include "entry_dialog_script.h"
#include "portfolio/portfolio_columns.h"

#include <algorithm>

namespace {

using namespace zebtest::entry;

// Includes "PortExchange", although it switches no column, so that setting them all covers that
// name too.
const char* const PortfolioSettings[] = {"Account",      "PortExchange",  "PortLastPrice", "PortChange",
                                         "NbrShares",    "PricePerShare", "Commission",    "TxDate",
                                         "CurrentValue", "TotalCost",     "GainLoss",      "PctReturn"};

// Call it before the list is created, because the columns are chosen from these flags at that
// moment.
void SetAllColumns(int flag)
{
    for (const char* name : PortfolioSettings)
        WriteSettingFlag(dev::fromUtf8(name).c_str(), flag);
}

// Fill mode 0 adds one row for each lot, so settings, quotes and lots have to be in place before
// the call. The handle is also kept in the global that the delete tests read.
HWND Build()
{
    PortfolioListView = CreatePortfolioListView(MainWindow);
    FillPortfolioListView(PortfolioListView, 0);
    return PortfolioListView;
}

// Column positions move when a setting is off, so the tests look a column up by its header. A
// header that is not there gives -1.
int Column(HWND list, const std::string& header)
{
    std::vector<std::string> headers = Headers(list);
    auto it = std::find(headers.begin(), headers.end(), header);
    return it == headers.end() ? -1 : int(it - headers.begin());
}

// For a column that is not there the result is a text naming it, so the comparison fails with a
// readable message and no cell is read at position -1.
std::string CellOf(HWND list, int row, const std::string& header)
{
    int c = Column(list, header);
    return c < 0 ? "<no column " + header + ">" : Cell(list, row, c);
}

// A comparator promises the sign of its result and not its size, so results are reduced to -1, 0
// or 1 before they are compared.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(PortfolioView, ColumnsFollowTheSettings)
{
    struct Case {
        const char* name;
        std::vector<const char*> on;
        std::vector<std::string> headers;
    };
    // Symbol, exchange and the row index "i" are there whatever the settings say. The order comes
    // from the table of columns and not from the order in which the flags were set.
    const Case cases[] = {
        {"all on",
         {"Account", "PortExchange", "PortLastPrice", "PortChange", "NbrShares", "PricePerShare", "Commission",
          "TxDate", "CurrentValue", "TotalCost", "GainLoss", "PctReturn"},
         {"Account", "Symbol", "Ex", "Last $", "Change", "Nbr Shares", "Price", "Commission", "Date", "Curr Value",
          "Total Cost", "Gain/Loss", "% Return", "i"}},
        {"all off", {}, {"Symbol", "Ex", "i"}},
        // "PortExchange" is read by nothing: the exchange is always shown.
        {"only PortExchange", {"PortExchange"}, {"Symbol", "Ex", "i"}},
        {"a few, in table order",
         {"PctReturn", "TxDate", "PortChange"},
         {"Symbol", "Ex", "Change", "Date", "% Return", "i"}},
    };
    for (const Case& c : cases) {
        Device device;
        SetAllColumns(0);
        for (const char* name : c.on)
            WriteSettingFlag(dev::fromUtf8(name).c_str(), 1);
        HWND list = Build();
        ASSERT_NE(list, nullptr) << c.name;
        EXPECT_EQ(Headers(list), c.headers) << c.name;
        // The row index comes after all other columns, so its position follows from their number:
        // 13 when all are on, 2 when all are off.
        EXPECT_EQ(PortfolioIndexColumn, int(c.headers.size()) - 1) << c.name;
        // Account is the leftmost column when it is shown, so position 0 means on, and -1, for no
        // such column, means off.
        EXPECT_EQ(ColumnFlags.Portfolio[LotAccount], Column(list, "Account") == 0 ? 1 : 0) << c.name;
        // The symbol stands before the return in every layout, so a shown return column has a
        // position above 0.
        EXPECT_EQ(ColumnFlags.Portfolio[LotPctReturn],
                  Column(list, "% Return") > 0 ? 1 : 0)
            << c.name;
    }
}

TEST(PortfolioView, ListLayoutColoursAndImages)
{
    Device device;
    SetAllColumns(1);
    HWND list = Build();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(GetDlgCtrlID(list), 2);
    EXPECT_EQ(GetParent(list), MainWindow);
    // A COLORREF holds blue in its high byte, so this is red FF, green FF, blue CC: a pale yellow.
    // The text background has to match it, or each cell would show as a box of another colour.
    EXPECT_EQ(SendMessageW(list, LVM_GETBKCOLOR, 0, 0), 0xCCFFFF);
    EXPECT_EQ(SendMessageW(list, LVM_GETTEXTBKCOLOR, 0, 0), 0xCCFFFF);
    EXPECT_EQ(SendMessageW(list, LVM_GETTEXTCOLOR, 0, 0), 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(images), 3);

    struct Expected {
        int width;
        int format;
    };
    // One entry for each column in the order shown with all flags on. The last is the row index,
    // one pixel wide: the user hardly sees it, but the code can still read a row's table position
    // from its text.
    const Expected columns[] = {{75, LVCFMT_LEFT},  {70, LVCFMT_LEFT},  {45, LVCFMT_LEFT},  {60, LVCFMT_RIGHT},
                                {55, LVCFMT_RIGHT}, {70, LVCFMT_RIGHT}, {50, LVCFMT_RIGHT}, {60, LVCFMT_RIGHT},
                                {70, LVCFMT_RIGHT}, {70, LVCFMT_RIGHT}, {70, LVCFMT_RIGHT}, {70, LVCFMT_RIGHT},
                                {70, LVCFMT_RIGHT}, {1, LVCFMT_LEFT}};
    for (int c = 0; c < 14; c++) {
        LVCOLUMNW column = {};
        // The list view fills in just the members named in the mask; the others would stay 0 from
        // the initialiser.
        column.mask = LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, WPARAM(c), LPARAM(&column))) << "column " << c;
        EXPECT_EQ(column.cx, columns[c].width) << "column " << c;
        EXPECT_EQ(column.fmt, columns[c].format) << "column " << c;
        EXPECT_EQ(column.iSubItem, c) << "column " << c;
    }

    // The list stands below the navigation bar and above the menu bar: 26
    // pixels less than the visible desktop, unless the input panel is up
    // and docked.
    for (SIPSTATE panel : {SIP_DOWN, SIP_UP}) {
        SHSipPreference(nullptr, panel);
        // The old list goes before the next is built, so each size is measured on a list created
        // with the panel already in its new state, and no second list is left on the main window.
        DestroyWindow(list);
        list = Build();
        SIPINFO sip = {};
        sip.cbSize = sizeof(sip);
        SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0);
        bool docked = (sip.fdwFlags & SIPF_ON) && (sip.fdwFlags & SIPF_DOCKED);
        RECT r = {};
        GetWindowRect(list, &r);
        EXPECT_EQ(r.right - r.left, sip.rcVisibleDesktop.right - sip.rcVisibleDesktop.left) << "panel " << panel;
        // With a visible desktop 294 pixels high, for example, the list is 268 high while the
        // panel is down and the full 294 while it is docked.
        EXPECT_EQ(r.bottom - r.top, sip.rcVisibleDesktop.bottom - sip.rcVisibleDesktop.top - (docked ? 0 : 26))
            << "panel " << panel;
        // Makes sure the loop really met both states. If the panel did not dock, the check above
        // would test the 26 pixel case twice.
        EXPECT_EQ(docked, panel == SIP_UP);
    }
}

TEST(PortfolioView, LotValuesCellsAndImage)
{
    // The four numbers in a lot are last price, shares, price paid and commission, in that order.
    struct Case {
        const char* name;
        Lot lot;
        const char* value;
        const char* cost;
        const char* gain;
        const char* percent;
        int image;
    };
    // Value is shares x last price - commission, and cost is shares x price + commission. The
    // first case gives 10 x 12 - 5 = 115 and 10 x 10 + 5 = 105, so the gain is 10 and the return
    // 10 / 105 = 9.52%. A cost of 0 leaves nothing to divide by and shows "n/a". In the last case
    // the cost, 9999999995, still fits its cell, while the value does not and becomes "*".
    const Case cases[] = {
        {"a gain", {"Retire", "MSFT", "U", "12", "10", "10", "5"}, "115", "105", "10", "9.52%", TrendUp},
        {"bought and priced the same: twice the commission lost",
         {"Retire", "MSFT", "U", "10", "10", "10", "5"},
         "95",
         "105",
         "-10",
         "-9.52%",
         TrendDown},
        {"nothing bought, nothing paid",
         {"Retire", "MSFT", "U", "12", "0", "10", "0"},
         "0",
         "0",
         "0",
         "n/a",
         TrendFlat},
        {"never priced: worth minus its commission",
         {"Retire", "MSFT", "U", "*", "10", "10", "5"},
         "-5",
         "105",
         "-110",
         "-104.76%",
         TrendDown},
        {"an empty price counts as 0",
         {"Retire", "MSFT", "U", "", "10", "10", "5"},
         "-5",
         "105",
         "-110",
         "-104.76%",
         TrendDown},
        {"a price with a unit after it",
         {"Retire", "MSFT", "U", "1.5x", "4", "1", "0"},
         "6",
         "4",
         "2",
         "50.00%",
         TrendUp},
        {"values too long for their cells are not cut into a wrong number",
         {"Retire", "MSFT", "U", "9e99", "999999999", "10", "5"},
         "*",
         "9999999995",
         "*",
         "*",
         TrendUp},
    };
    for (const Case& c : cases) {
        Device device;
        SetAllColumns(1);
        // The lot has to be in the table before the list is built, because the first fill makes
        // the rows.
        AddLot(0, c.lot);
        HWND list = Build();
        ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1) << c.name;
        EXPECT_EQ(CellOf(list, 0, "Curr Value"), c.value) << c.name;
        EXPECT_EQ(CellOf(list, 0, "Total Cost"), c.cost) << c.name;
        EXPECT_EQ(CellOf(list, 0, "Gain/Loss"), c.gain) << c.name;
        EXPECT_EQ(CellOf(list, 0, "% Return"), c.percent) << c.name;
        // The image follows the sign of the computed gain and not the cell text: the lot whose
        // gain shows as "*" still gets the upward image.
        EXPECT_EQ(ListItem(list, 0).iImage, c.image) << c.name;
        // The field columns show the lot's texts as stored.
        EXPECT_EQ(CellOf(list, 0, "Account"), c.lot.account) << c.name;
        EXPECT_EQ(CellOf(list, 0, "Symbol"), c.lot.symbol) << c.name;
        // The exception among these cells: the lot stores the code "U", and the column shows the
        // suffix that belongs to it.
        EXPECT_EQ(CellOf(list, 0, "Ex"), "USA") << c.name;
        EXPECT_EQ(CellOf(list, 0, "Last $"), c.lot.lastPrice) << c.name;
        // The cases give neither change nor date. This "*" and the date below are the values the
        // test helpers put in, and with no quotes in the watch list the fill leaves them alone.
        EXPECT_EQ(CellOf(list, 0, "Change"), "*") << c.name;
        EXPECT_EQ(CellOf(list, 0, "Nbr Shares"), c.lot.shares) << c.name;
        EXPECT_EQ(CellOf(list, 0, "Price"), c.lot.price) << c.name;
        EXPECT_EQ(CellOf(list, 0, "Commission"), c.lot.commission) << c.name;
        EXPECT_EQ(CellOf(list, 0, "Date"), "1/2/07") << c.name;
        EXPECT_EQ(CellOf(list, 0, "i"), "0") << c.name;
    }
}

TEST(PortfolioView, FillCopiesTheWatchListPriceOfTheSameSymbolAndExchange)
{
    Device device;
    SetAllColumns(1);
    AddQuote(0, "IBM", "T", "99", "+9");  // another exchange: no match for IBM on U
    AddQuote(1, "MSFT", "U", "30", "+1.5");
    AddQuote(2, "MSFT", "U", "31", "+2");  // only the first match counts
    // Both texts are nine characters long, the most that a field of ten units holds with its end
    // mark, so a copy that is one unit short would show.
    AddQuote(3, "BRK-B", "U", "123456789", "-0.000001");
    AddLot(0, {"A", "MSFT", "U", "12", "10", "10", "5"});
    // IBM is in the watch list on exchange "T" but not on "U", so this lot has to keep its own 50
    // and +3.
    AddLot(1, {"A", "IBM", "U", "50", "1", "40", "0", nullptr, "+3"});
    AddLot(2, {"B", "XYZ", "?", "*", "1", "1", "0"});
    AddLot(3, {"B", "BRK-B", "U", "1", "1", "1", "0"});
    HWND list = Build();

    struct Expected {
        const char* last;
        const char* change;
        const char* value;
        const char* ex;
    };
    // Row 0 is worth 10 x 30 - 5 = 295 at the copied price; at its stored price of 12 it would be
    // 115. Row 2 has no quote, and its "*" counts as 0, so 1 x 0 - 0 = 0.
    const Expected rows[] = {{"30", "+1.5", "295", "USA"},
                             {"50", "+3", "50", "USA"},
                             {"*", "*", "0", ""},  // an unknown code shows no suffix
                             {"123456789", "-0.000001", "123456789", "USA"}};
    for (int r = 0; r < 4; r++) {
        // Looks at the table as well as the cells, because the fill has to store the copied price
        // in the lot and not merely display it.
        EXPECT_EQ(Text(PortfolioTable[r].LastPrice), rows[r].last) << "lot " << r;
        EXPECT_EQ(Text(PortfolioTable[r].Change), rows[r].change) << "lot " << r;
        EXPECT_EQ(CellOf(list, r, "Last $"), rows[r].last) << "row " << r;
        EXPECT_EQ(CellOf(list, r, "Change"), rows[r].change) << "row " << r;
        EXPECT_EQ(CellOf(list, r, "Curr Value"), rows[r].value) << "row " << r;
        EXPECT_EQ(CellOf(list, r, "Ex"), rows[r].ex) << "row " << r;
    }
    // The fill writes nothing else into the lots.
    EXPECT_EQ(Text(PortfolioTable[0].PricePerShare), "10");
    EXPECT_EQ(Text(PortfolioTable[0].Account), "A");
}

TEST(PortfolioView, ImageAndParameterSitOnTheFirstColumn)
{
    // Runs with Account off and then on, so that the item itself, which carries image and
    // parameter, is first the symbol and then the account.
    for (int account : {0, 1}) {
        Device device;
        SetAllColumns(1);
        WriteSettingFlag(u"Account", account);
        AddLot(0, {"Retire", "MSFT", "U", "12", "10", "10", "5"});
        AddLot(1, {"Play", "IBM", "U", "1", "10", "10", "5"});
        HWND list = Build();
        // Symbol is column 1 behind Account and moves to 0 without it; the exchange is the next
        // one in both layouts.
        int symbol = account ? 1 : 0;
        EXPECT_EQ(Cell(list, 1, 0), account ? "Play" : "IBM") << "account " << account;
        EXPECT_EQ(Cell(list, 1, symbol), "IBM") << "account " << account;
        EXPECT_EQ(Cell(list, 1, symbol + 1), "USA") << "account " << account;
        EXPECT_EQ(ListItem(list, 0).iImage, TrendUp) << "account " << account;
        EXPECT_EQ(ListItem(list, 1).iImage, TrendDown) << "account " << account;
        // The parameter is the lot's table row. A sort passes it to the comparator, so a wrong
        // value would make the sort compare other lots.
        EXPECT_EQ(ListItem(list, 1).lParam, 1) << "account " << account;
        EXPECT_EQ(Cell(list, 1, PortfolioIndexColumn), "1") << "account " << account;
    }
}

// The list view passes the two items' parameters, which are table rows, so they can index the
// table directly. The minus sign puts the highest symbol first.
int ReverseBySymbol(LPARAM a, LPARAM b, LPARAM) { return -wcscmp(PortfolioTable[a].Symbol, PortfolioTable[b].Symbol); }

TEST(PortfolioView, UpdateModeRewritesEveryRowInTableOrder)
{
    Device device;
    SetAllColumns(1);
    // At 20 the lot AAA starts with a gain of 10, so the later price has to change its image as
    // well as its texts.
    AddQuote(0, "AAA", "U", "20", "+1");
    AddLot(0, {"A", "AAA", "U", "10", "1", "10", "0"});
    AddLot(1, {"B", "BBB", "U", "5", "1", "10", "0"});
    AddLot(2, {"C", "CCC", "U", "10", "1", "10", "0"});
    HWND list = Build();
    SendMessageW(list, LVM_SORTITEMS, 0, LPARAM(ReverseBySymbol));
    // Without this check a sort that did nothing would let the test pass, as the rows would be in
    // table order already.
    ASSERT_EQ(CellOf(list, 0, "Symbol"), "CCC");

    // A download moved AAA and brought a lot that the list has no row for.
    wcscpy(QuoteTable[0].LastPrice, u"5");
    wcscpy(QuoteTable[0].Change, u"-15");
    AddQuote(1, "DDD", "U", "7", "+7");
    // The table now has four lots and the list three items, which is the case where an update
    // could write to a row that does not exist.
    AddLot(3, {"D", "DDD", "U", "1", "1", "1", "0"});
    // Mode 1 writes lot r into row r, which undoes the sort. Text, image and parameter must all
    // move together, or a row would show one lot and stand for another.
    FillPortfolioListView(list, 1);

    ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3) << "an update adds no rows";
    const char* symbols[] = {"AAA", "BBB", "CCC"};
    // AAA is now worth 5 against a cost of 10, BBB 5 against 10, and CCC 10 against 10, which is
    // flat.
    const int images[] = {TrendDown, TrendDown, TrendFlat};
    for (int r = 0; r < 3; r++) {
        EXPECT_EQ(CellOf(list, r, "Symbol"), symbols[r]) << "row " << r;
        EXPECT_EQ(Cell(list, r, 0), std::string(1, char('A' + r))) << "row " << r;
        EXPECT_EQ(ListItem(list, r).lParam, r) << "row " << r;
        EXPECT_EQ(ListItem(list, r).iImage, images[r]) << "row " << r;
        EXPECT_EQ(CellOf(list, r, "i"), std::to_string(r)) << "row " << r;
    }
    EXPECT_EQ(CellOf(list, 0, "Last $"), "5");
    EXPECT_EQ(CellOf(list, 0, "Gain/Loss"), "-5");
    // The lot without a row is still brought up to date.
    EXPECT_EQ(Text(PortfolioTable[3].LastPrice), "7");

    // With another view shown there is no portfolio list at all.
    wcscpy(QuoteTable[0].LastPrice, u"6");
    // The prices are copied into the lots even when there is no list to draw in, so the table is
    // up to date when the portfolio is shown again.
    FillPortfolioListView(nullptr, 1);
    EXPECT_EQ(Text(PortfolioTable[0].LastPrice), "6");
}

TEST(PortfolioView, FullTableGives200Rows)
{
    Device device;
    SetAllColumns(0);
    // No row with an empty symbol is left to mark the end, so the fill has to stop at MAX_LOTS by
    // itself.
    for (int i = 0; i < MAX_LOTS; i++)
        AddLot(i, {"A", ("S" + std::to_string(i)).c_str(), "U", "1", "1", "1", "0"});
    HWND list = Build();
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 200);
    EXPECT_EQ(Cell(list, 199, PortfolioIndexColumn), "199");
    // With all columns off, column 0 is the symbol.
    EXPECT_EQ(Cell(list, 199, 0), "S199");
}

TEST(PortfolioView, CompareRowsByEveryColumn)
{
    // With Account off, each later column moves one place to the left, so the same number names
    // another column.
    enum Flags { AllOn, AccountOff };
    struct Case {
        const char* name;
        Flags flags;
        int column;
        Lot a, b;
        int expected;
    };
    const Lot base = {"A", "MSFT", "U", "10", "10", "10", "5", "1/2/07"};
    // Takes a fresh copy of the base lot at each call, so a change made for one case does not
    // reach another.
    auto with = [&](auto change) {
        Lot lot = base;
        change(lot);
        return lot;
    };
    // By code unit "a" is 0x61 and "B" is 0x42, so "a" sorts after "B". For the exchange, "U"
    // comes before "a", while the suffixes "USA" and "SA" would give the opposite order. As text
    // "12/1/06" comes before "9/1/06", because "1" is less than "9". In the last case a return of
    // 90 / 105 stands against -10 / 105.
    const Case cases[] = {
        {"account as text, by code unit", AllOn, 0, with([](Lot& l) { l.account = "a"; }),
         with([](Lot& l) { l.account = "B"; }), 1},
        {"symbol as text", AllOn, 1, with([](Lot& l) { l.symbol = "IBM"; }), with([](Lot& l) { l.symbol = "MSFT"; }),
         -1},
        // Code "U" shows "USA" and code "a" shows "SA": the codes decide.
        {"exchange by code, not suffix", AllOn, 2, with([](Lot& l) { l.code = "U"; }),
         with([](Lot& l) { l.code = "a"; }), -1},
        {"last price as a number", AllOn, 3, with([](Lot& l) { l.lastPrice = "10.5"; }),
         with([](Lot& l) { l.lastPrice = "9.75"; }), 1},
        {"a star counts as 0", AllOn, 3, with([](Lot& l) { l.lastPrice = "*"; }),
         with([](Lot& l) { l.lastPrice = "0"; }), 0},
        {"change with a sign", AllOn, 4, with([](Lot& l) { l.change = "+1"; }), with([](Lot& l) { l.change = "-2"; }),
         1},
        {"shares as a number, not text", AllOn, 5, with([](Lot& l) { l.shares = "9"; }),
         with([](Lot& l) { l.shares = "10"; }), -1},
        {"price", AllOn, 6, with([](Lot& l) { l.price = "2"; }), with([](Lot& l) { l.price = "1.5"; }), 1},
        {"commission", AllOn, 7, with([](Lot& l) { l.commission = "0"; }), with([](Lot& l) { l.commission = "5"; }),
         -1},
        {"dates as text, not by calendar", AllOn, 8, with([](Lot& l) { l.date = "12/1/06"; }),
         with([](Lot& l) { l.date = "9/1/06"; }), -1},
        // 10 x 10 - 5 = 95 against 1 x 200 - 0 = 200.
        {"current value", AllOn, 9, base, with([](Lot& l) {
             l.lastPrice = "200";
             l.shares = "1";
             l.commission = "0";
         }),
         -1},
        // 105 against 1 x 100 + 0 = 100, though b's value is higher.
        {"total cost", AllOn, 10, base, with([](Lot& l) {
             // At this price lot b is worth 500 against 95, so comparing values in place of costs
             // would turn the result round.
             l.lastPrice = "500";
             l.shares = "1";
             l.price = "100";
             l.commission = "0";
         }),
         1},
        // -10 against 5 x 1 - 0 - (0 + 5 x 2) = -5.
        {"gain or loss", AllOn, 11, base, with([](Lot& l) {
             l.lastPrice = "1";
             l.shares = "5";
             l.price = "2";
             l.commission = "0";
         }),
         -1},
        {"an n/a return counts as 0", AllOn, 12, with([](Lot& l) {
             // No shares and no commission make the cost 0, so the return is n/a. Taken as 0 it is
             // above the base lot's -10 / 105, or -9.52%.
             l.shares = "0";
             l.commission = "0";
         }),
         base, 1},
        {"two n/a returns are equal", AllOn, 12, with([](Lot& l) {
             l.shares = "0";
             l.commission = "0";
         }),
         with([](Lot& l) {
             // Empty text and "*" both count as 0, so this lot has no cost either, and the two
             // sides are equal although their texts differ.
             l.shares = "";
             l.commission = "*";
         }),
         0},
        {"the row-index column gives table order", AllOn, 13, base, base, -1},
        {"a column that does not exist", AllOn, 14, with([](Lot& l) { l.symbol = "B"; }),
         with([](Lot& l) { l.symbol = "A"; }), 0},
        {"account off: column 0 is the symbol", AccountOff, 0, with([](Lot& l) { l.symbol = "B"; }),
         with([](Lot& l) { l.symbol = "A"; }), 1},
        {"account off: column 1 is the exchange", AccountOff, 1, with([](Lot& l) { l.code = "a"; }),
         with([](Lot& l) { l.code = "U"; }), 1},
        {"account off: column 11 is the return", AccountOff, 11, with([](Lot& l) { l.lastPrice = "20"; }), base, 1},
    };
    for (const Case& c : cases) {
        Device device;
        SetAllColumns(1);
        if (c.flags == AccountOff)
            WriteSettingFlag(u"Account", 0);
        // The comparator depends on the column layout that creating the list sets up, so the list
        // has to exist. It needs no rows, and the fill is left out.
        CreatePortfolioListView(MainWindow);
        AddLot(0, c.a);
        AddLot(1, c.b);
        // The comparator values the lots as they stand, not as the watch
        // list prices them.
        AddQuote(0, "MSFT", "U", "1000", "+990");
        EXPECT_EQ(Sign(ComparePortfolioRows(0, 1, c.column)), c.expected) << c.name;
        // Swapping the rows must turn the sign round and leave 0 as it is, since a sort with a
        // comparator that contradicts itself has no defined order.
        EXPECT_EQ(Sign(ComparePortfolioRows(1, 0, c.column)), -c.expected) << c.name << ", swapped";
    }
}

std::vector<std::string> Symbols()
{
    std::vector<std::string> out;
    for (int r = 0; r < MAX_LOTS && PortfolioTable[r].Symbol[0] != 0; r++)
        out.push_back(Text(PortfolioTable[r].Symbol));
    return out;
}

// What the Delete command does: the lot behind the focused item goes.
int DeleteFocusedLot()
{
    // FocusedRow is a position in the list, which differs from the table row once the list is
    // sorted. The row is therefore looked up through the index column before the delete. With no
    // list or no such position, the delete returns 0 and the table stays as it is.
    return DeletePortfolioRow(ListItemTableRow(PortfolioListView, FocusedRow, PortfolioIndexColumn, LotCount()));
}

TEST(PortfolioView, DeleteRemovesTheLotBehindTheFocusedItem)
{
    struct Case {
        const char* name;
        int lots;
        bool sortReversed;
        bool noList;  // another view is shown
        int focused;
        std::vector<std::string> left;
        int result;
    };
    // In the sorted case the list shows S2, S1, S0, so item 0 stands for table row 2 and S2 goes.
    // Using the position directly as a row would delete S0.
    const Case cases[] = {
        {"the focused row in table order", 3, false, false, 1, {"S0", "S2"}, 1},
        {"a sorted list: the item shown first is the last lot", 3, true, false, 0, {"S0", "S1"}, 1},
        {"the only lot", 1, false, false, 0, {}, 1},
        {"no portfolio list: nothing the user picked", 3, false, true, 0, {"S0", "S1", "S2"}, 0},
        {"a position the list does not have", 3, false, false, 7, {"S0", "S1", "S2"}, 0},
    };
    for (const Case& c : cases) {
        Device device;
        for (int i = 0; i < c.lots; i++)
            AddLot(i, {"A", ("S" + std::to_string(i)).c_str(), "U", "1", "1", "1", "0"});
        HWND list = Build();
        if (c.sortReversed)
            SendMessageW(list, LVM_SORTITEMS, 0, LPARAM(ReverseBySymbol));
        if (c.noList) {
            DestroyWindow(list);
            // The global has to be cleared along with the window, because a null handle is how the
            // code sees that another view is shown.
            PortfolioListView = nullptr;
        }
        // Set for every case, as the focus is a global and would otherwise keep the value of the
        // case before.
        FocusedRow = c.focused;
        EXPECT_EQ(DeleteFocusedLot(), c.result) << c.name;
        EXPECT_EQ(Symbols(), c.left) << c.name;
    }
}

TEST(PortfolioView, DeleteRowZeroOfAFullTable)
{
    Device device;
    for (int i = 0; i < MAX_LOTS; i++)
        AddLot(i, {"A", ("S" + std::to_string(i)).c_str(), "U", "1", "1", "1", "0"});
    Build();
    FocusedRow = 0;
    EXPECT_EQ(DeleteFocusedLot(), 1);
    std::vector<std::string> left = Symbols();
    // Stops the test on a wrong count, since the loop below reads 199 entries without checking the
    // size.
    ASSERT_EQ(left.size(), 199u);
    // Each lot moves up by one, so S1 is now in row 0 and S199 in row 198.
    for (int i = 0; i < 199; i++)
        ASSERT_EQ(left[size_t(i)], "S" + std::to_string(i + 1)) << "lot " << i;
    PortfolioRecord empty = {};
    // The last row has no lot after it to be overwritten by. Comparing the whole record also finds
    // old text left behind an empty symbol.
    EXPECT_EQ(memcmp(&PortfolioTable[199], &empty, sizeof(empty)), 0) << "row 199 is cleared whole";
}

TEST(PortfolioView, DeletingTheOnlyLotSavesAnEmptyFile)
{
    Device device;
    // The folder has to exist before the portfolio file can be created in it.
    CreateDirectoryW(u"/ZebData", nullptr);
    AddLot(0, {"A", "MSFT", "U", "1", "1", "1", "0"});
    Build();
    FocusedRow = 0;
    DeleteFocusedLot();
    HANDLE file = OpenPortfolioFile(TRUE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    WritePortfolioFile(file);
    CloseHandle(file);
    // The deleted lot must leave nothing behind, not even a byte order mark. A later LoadPortfolio
    // treats such a file as a new portfolio and switches every column on.
    EXPECT_EQ(std::filesystem::file_size(device.dir + "/ZebData/ZebPort.ZEB"), 0u);
}

}  // namespace
