// The account summary in-process: the list and its headers, one row per
// account in the order of first occurrence with its totals and icon, the
// comparator, and a portfolio of more accounts than the table holds.
#include "entry_dialog_script.h"

namespace {

using namespace zebtest::entry;

// Needs a live Device, whose constructor makes the MainWindow the list is created in, and the lots
// already in PortfolioTable, because the fill happens here once. The list is kept in the global
// AccountSummaryListView, which Device clears again on destruction.
HWND Build()
{
    AccountSummaryListView = CreateAccountSummaryView(MainWindow);
    FillAccountSummary(AccountSummaryListView);
    return AccountSummaryListView;
}

// One line of the list as shown: the five cell texts in column order, then the icon index. The
// defaulted comparison lets a whole list be checked against the expected rows in one EXPECT_EQ.
struct Row {
    std::string account, value, gain, cost, percent;
    int image;
    bool operator==(const Row&) const = default;
};

// Lets a failed EXPECT_EQ print the rows readably; without it gtest would show only their raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Row& r)
{
    return out << "{" << r.account << " " << r.value << " " << r.gain << " " << r.cost << " " << r.percent << " image "
               << r.image << "}";
}

// Reads the rows back through list view messages, so the tests see what the control holds and not
// what the program's own table says. An empty list gives an empty vector.
std::vector<Row> Rows(HWND list)
{
    std::vector<Row> rows;
    int n = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int r = 0; r < n; r++)
        rows.push_back({Cell(list, r, 0), Cell(list, r, 1), Cell(list, r, 2), Cell(list, r, 3), Cell(list, r, 4),
                        ListItem(list, r).iImage});
    return rows;
}

TEST(AccountSummary, EmptyPortfolioGivesTheHeadersAlone)
{
    Device device;
    HWND list = Build();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Headers(list),
              (std::vector<std::string>{"Account", "Curr Value", "Gain/Loss", "Total Cost", "% Change"}));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(AccountSummaryCount, 0);
    EXPECT_EQ(GetDlgCtrlID(list), 2);
    // A COLORREF holds blue in the high byte and red in the low one, so 0xFFFFCC is full blue and
    // green with red at 0xCC. The text background has to match, or the cells would stand out from
    // the list around them.
    EXPECT_EQ(SendMessageW(list, LVM_GETBKCOLOR, 0, 0), 0xFFFFCC);
    EXPECT_EQ(SendMessageW(list, LVM_GETTEXTBKCOLOR, 0, 0), 0xFFFFCC);
    EXPECT_EQ(SendMessageW(list, LVM_GETTEXTCOLOR, 0, 0), 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(images), 3);
    const int widths[] = {75, 70, 70, 70, 65};
    const int formats[] = {LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_RIGHT, LVCFMT_RIGHT, LVCFMT_RIGHT};
    for (int c = 0; c < 5; c++) {
        LVCOLUMNW column = {};
        // The mask names the fields the control is to fill in; width and format would stay zero
        // without it.
        column.mask = LVCF_WIDTH | LVCF_FMT;
        SendMessageW(list, LVM_GETCOLUMNW, WPARAM(c), LPARAM(&column));
        EXPECT_EQ(column.cx, widths[c]) << "column " << c;
        EXPECT_EQ(column.fmt, formats[c]) << "column " << c;
    }
}

// Worth is price times shares less commission, cost is purchase price times shares plus
// commission, and the gain is their difference. For the first case 25*10-5 = 245 and 10*20+5 =
// 205, so the gain is 40 and 40/205 gives 19.51%. In the second 0.5-0.7 = -0.2 shows as "$-0": the
// sign survives the rounding to whole dollars. The summed Retire account has 115+30 = 145 against
// 105+10 = 115. A cost of zero gives "n/a" in place of a percentage.
TEST(AccountSummary, OneRowPerAccountWithItsTotals)
{
    struct Case {
        const char* name;
        std::vector<Lot> lots;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"one lot with a gain",
         {{"Retire", "MSFT", "U", "25", "10", "20", "5"}},
         {{"Retire", "$245", "$40", "$205", "19.51%", TrendUp}}},
        {"a loss puts the minus after the dollar",
         {{"Retire", "MSFT", "U", "0.5", "1", "250", "0.7"}},
         {{"Retire", "$-0", "$-251", "$251", "-100.08%", TrendDown}}},
        {"never priced: worth minus its commission",
         {{"Play", "IBM", "U", "*", "10", "10", "5"}},
         {{"Play", "$-5", "$-110", "$105", "-104.76%", TrendDown}}},
        {"nothing paid", {{"Zero", "IBM", "U", "0", "0", "0", "0"}}, {{"Zero", "$0", "$0", "$0", "n/a", TrendFlat}}},
        // Names are compared exactly; rows follow the first occurrence.
        {"lots summed per account",
         {{"Retire", "A", "U", "12", "10", "10", "5"},
          {"retire", "B", "U", "10", "1", "10", "0"},
          {"Retire", "C", "U", "30", "1", "10", "0"},
          {" ", "D", "U", "1", "1", "1", "0"}},
         {{"Retire", "$145", "$30", "$115", "26.09%", TrendUp},
          {"retire", "$10", "$0", "$10", "0.00%", TrendFlat},
          {" ", "$1", "$0", "$1", "0.00%", TrendFlat}}},
    };
    for (const Case& c : cases) {
        // A new Device for each case empties PortfolioTable, so lots of a longer case cannot leak
        // into a shorter one.
        Device device;
        for (size_t i = 0; i < c.lots.size(); i++)
            AddLot(int(i), c.lots[i]);
        // The summary values lots at their own prices, never the watch list's.
        AddQuote(0, "MSFT", "U", "1000", "+1");
        HWND list = Build();
        EXPECT_EQ(Rows(list), c.rows) << c.name;
        // Fatal, because the loop below uses the program's count to index the expected rows.
        ASSERT_EQ(AccountSummaryCount, int(c.rows.size())) << c.name;
        for (int r = 0; r < AccountSummaryCount; r++) {
            // Each item's lParam is its row in AccountSummaryTable. The comparator gets these
            // numbers when the list is sorted, so they have to agree with the table.
            EXPECT_EQ(ListItem(list, r).lParam, r) << c.name;
            EXPECT_EQ(Text(AccountSummaryTable[r].Account), c.rows[size_t(r)].account) << c.name;
        }
    }
}

TEST(AccountSummary, CompareRowsByEveryColumn)
{
    Device device;
    // Each column orders these three accounts differently.
    AddLot(0, {"B", "X", "U", "30", "1", "10", "0"});  // value 30, gain 20, cost 10, 200%
    AddLot(1, {"C", "X", "U", "45", "1", "50", "0"});  // value 45, gain -5, cost 50, -10%
    AddLot(2, {"A", "X", "U", "0", "0", "0", "0"});    // value 0, gain 0, cost 0, n/a
    // Called for its side effect: the comparator takes row numbers and reads the table that this
    // fill leaves behind.
    Build();
    struct Case {
        int column;
        // Expected signs for each pair of rows; row 0 is B, row 1 is C and row 2 is A, in the
        // order the lots were added.
        int ab, ac, bc;  // rows 0-1, 0-2, 1-2
    };
    const Case cases[] = {
        {0, -1, 1, 1},  // B < C, B > A, C > A
        {1, -1, 1, 1},  // 30 < 45, 30 > 0, 45 > 0
        {2, 1, 1, -1},  // 20 > -5, 20 > 0, -5 < 0
        {3, -1, 1, 1},  // 10 < 50, 10 > 0, 50 > 0
        {4, 1, 1, -1},  // 200 > -10, 200 > n/a as 0, -10 < 0
        {5, 0, 0, 0},  {-1, 0, 0, 0},
    };
    // Only the sign of a comparator's result has a meaning, so the size is dropped before
    // comparing.
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(CompareAccountSummaryRows(0, 1, c.column)), c.ab) << "column " << c.column;
        EXPECT_EQ(sign(CompareAccountSummaryRows(0, 2, c.column)), c.ac) << "column " << c.column;
        EXPECT_EQ(sign(CompareAccountSummaryRows(1, 2, c.column)), c.bc) << "column " << c.column;
        // Swapping the rows must turn the sign round, since a sort may ask for a pair in either
        // order.
        EXPECT_EQ(sign(CompareAccountSummaryRows(1, 0, c.column)), -c.ab) << "column " << c.column << ", swapped";
    }
    // Rows that are not in the table compare equal rather than being read.
    EXPECT_EQ(CompareAccountSummaryRows(0, MAX_ACCOUNTS, 1), 0);
    EXPECT_EQ(CompareAccountSummaryRows(-1, 0, 1), 0);
}

TEST(AccountSummary, SortingByGainOrdersTheRowsByGain)
{
    Device device;
    AddLot(0, {"B", "X", "U", "30", "1", "10", "0"});
    AddLot(1, {"C", "X", "U", "45", "1", "50", "0"});
    AddLot(2, {"A", "X", "U", "0", "0", "0", "0"});
    HWND list = Build();
    // The 2 is handed to the comparator as its column number, here the gain. The gains are 20 for
    // B, -5 for C and 0 for A, so ascending order is C, A, B.
    SendMessageW(list, LVM_SORTITEMS, 2, LPARAM(CompareAccountSummaryRows));
    EXPECT_EQ(Cell(list, 0, 0), "C");
    EXPECT_EQ(Cell(list, 1, 0), "A");
    EXPECT_EQ(Cell(list, 2, 0), "B");
}

TEST(AccountSummary, AccountsBeyondTheTableAreLeftOut)
{
    Device device;
    // Every lot gets an account name of its own, which makes more accounts than the summary has
    // rows for.
    for (int i = 0; i < MAX_LOTS; i++)
        AddLot(i, {("A" + std::to_string(i)).c_str(), "X", "U", "1", "1", "1", "0"});
    // A lot of an account already shown still counts after the cut.
    wcscpy(PortfolioTable[199].Account, u"A0");
    HWND list = Build();
    EXPECT_EQ(AccountSummaryCount, MAX_ACCOUNTS);
    ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), MAX_ACCOUNTS);
    EXPECT_EQ(Cell(list, 149, 0), "A149");
    // A0 has two lots worth 1*1 each, row 0 and the renamed row 199. "$2" shows that the fill goes
    // on through the lots once the table is full and still adds to accounts it knows.
    EXPECT_EQ(Cell(list, 0, 1), "$2");
    EXPECT_EQ(Text(AccountSummaryTable[149].Account), "A149");
}

}  // namespace
