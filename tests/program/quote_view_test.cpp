// The quote view in-process: the comparator for every kind of column, the
// trend image, the rows a fill writes in both modes, and the deletion of
// the row behind a list item.
#include "core.h"
#include "services.h"
#include "app/app.h"
#include "settings/settings.h"
#include "watchlist/quote_columns.h"
#include "watchlist/quotes.h"
#include "support/script_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Gives a test its own device directory and zeroes QuoteTable and ColumnFlags, the globals the
// tests share with the code they call. The comparator test writes fields into two table rows and
// compares them directly. The list tests go through ViewFixture, which adds a main window, and
// then build(), which makes the list and fills it from the table. Rows and column settings have to
// be in place before build(), because the checks that follow read back what that fill wrote.
struct TempDevice : zebtest::TempDevice {
    TempDevice() : zebtest::TempDevice("quoteview", {"Windows"})
    {
        memset(QuoteTable, 0, sizeof(QuoteTable));
        memset(&ColumnFlags, 0, sizeof(ColumnFlags));
    }
};

// Sets only these four fields, so the others stay empty after the fixture's clear. Rows are added
// from 0 without gaps, since an empty symbol ends the table. wcscpy checks no bounds, so each text
// must fit its field with the terminator.
void AddQuote(int row, const char16_t* symbol, const char16_t* exchange, const char16_t* lastPrice = u"*",
              const char16_t* change = u"*")
{
    QuoteRecord& r = QuoteTable[row];
    wcscpy(r.Symbol, symbol);
    wcscpy(r.Exchange, exchange);
    wcscpy(r.LastPrice, lastPrice);
    wcscpy(r.Change, change);
}

// Reduces a comparison to -1, 0 or 1, as only the sign of a comparator's result counts, not its
// size.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(QuoteView, CompareDoubles)
{
    double nan = std::nan("");
    struct Case {
        double a, b;
        int expected;
    };
    // A NaN on either side gives -1, so swapping the two values does not flip the sign as it does
    // for ordinary numbers. The two zeros compare equal.
    const Case cases[] = {{1, 1, 0}, {2, 1, 1}, {1, 2, -1}, {-0.0, 0.0, 0}, {nan, 1, -1}, {1, nan, -1}, {nan, nan, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(CompareDoubles(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(QuoteView, CompareRowsByEveryKindOfColumn)
{
    TempDevice device;
    // Which optional columns are switched on. This decides what a column number means: the last
    // price is column 2 with all on, but column 1 once the exchange is off.
    enum Flags { AllOn, ExchangeOff, FewOn };
    struct Case {
        const char* name;
        Flags flags;
        // Position among the columns shown, counted from the symbol at 0, which appears even when
        // no flag is set for it.
        int column;
        // The field the column shows, for both rows.
        size_t offset;
        const char16_t* a;
        const char16_t* b;
        int expected;
    };
    // Byte offsets let one loop write a case's text into whichever field it names; each of these
    // fields is a char16_t array.
    const size_t symbol = offsetof(QuoteRecord, Symbol), exchange = offsetof(QuoteRecord, Exchange),
                 last = offsetof(QuoteRecord, LastPrice), change = offsetof(QuoteRecord, Change),
                 marketCap = offsetof(QuoteRecord, MarketCap), date = offsetof(QuoteRecord, LastTrdDate),
                 shares = offsetof(QuoteRecord, SharesOut), name = offsetof(QuoteRecord, CoName),
                 yearLow = offsetof(QuoteRecord, YearLow);
    // Several pairs are chosen so that the wrong kind of comparison gives the opposite sign.
    // "10.5" beats "9.75" as a number but loses as text, while shares "9000" beats "10000" only as
    // text. "1.5B" against "900M" compares 1.5 with 900, hence -1. The date "12/3/2006" counts as
    // 12 against 9. "apple" follows "Zeta" because 'a' is 97 and 'Z' is 90.
    const Case cases[] = {
        {"symbol as text", AllOn, 0, symbol, u"MSFT", u"IBM", 1},
        {"symbol equal", AllOn, 0, symbol, u"IBM", u"IBM", 0},
        // Code "U" shows "USA", code "a" shows "SA": the codes decide.
        {"exchange by code, not suffix", AllOn, 1, exchange, u"U", u"a", -1},
        {"last price as a number", AllOn, 2, last, u"10.5", u"9.75", 1},
        {"N/A counts as 0", AllOn, 2, last, u"N/A", u"0", 0},
        {"star counts as 0", AllOn, 2, last, u"*", u"0.00", 0},
        {"below 0 sorts before N/A", AllOn, 2, last, u"-1", u"N/A", -1},
        {"change with a sign", AllOn, 3, change, u"+0.25", u"-1.10", 1},
        {"a unit letter is ignored", AllOn, 11, marketCap, u"1.5B", u"900M", -1},
        {"a date by its leading number", AllOn, 8, date, u"12/3/2006", u"9/30/2006", 1},
        {"year low is the last number column", AllOn, 15, yearLow, u"3", u"20", -1},
        {"shares out as text", AllOn, 16, shares, u"9000", u"10000", 1},
        {"company name by code unit", AllOn, 17, name, u"apple", u"Zeta", 1},
        {"exchange off: column 1 is the last price", ExchangeOff, 1, last, u"10.5", u"9.75", 1},
        {"few on: column 2 is the company name", FewOn, 2, name, u"b", u"a", 1},
        {"few on: column 1 is the change", FewOn, 1, change, u"2", u"10", -1},
    };
    for (const Case& c : cases) {
        memset(&ColumnFlags, 0, sizeof(ColumnFlags));
        if (c.flags == FewOn) {
            ColumnFlags.Quote[QuoteChange] = 1;
            ColumnFlags.Quote[QuoteCoName] = 1;
        } else {
            for (int i = 0; i < QUOTE_COLUMNS; i++)
                ColumnFlags.Quote[i] = 1;
            if (c.flags == ExchangeOff)
                ColumnFlags.Quote[QuoteExchange] = 0;
        }
        // Starts each case from empty rows, so a field written for the previous case cannot
        // linger. The symbols A and B put both rows in use before the case overwrites its one
        // field.
        memset(QuoteTable, 0, sizeof(QuoteTable));
        AddQuote(0, u"A", u"U");
        AddQuote(1, u"B", u"U");
        wcscpy(reinterpret_cast<char16_t*>(reinterpret_cast<char*>(&QuoteTable[0]) + c.offset), c.a);
        wcscpy(reinterpret_cast<char16_t*>(reinterpret_cast<char*>(&QuoteTable[1]) + c.offset), c.b);
        EXPECT_EQ(Sign(CompareQuoteRows(0, 1, c.column)), c.expected) << c.name;
        // Swapping the rows must flip the sign, and a tie must stay 0; a sort relies on this.
        EXPECT_EQ(Sign(CompareQuoteRows(1, 0, c.column)), -c.expected) << c.name << ", swapped";
    }
}

TEST(QuoteView, TrendImage)
{
    struct Case {
        const char16_t* change;
        int image;
    };
    // The sign characters decide, not the size: "0.00", "N/A" and an empty text are flat. With
    // both signs present the plus wins in either order, so "-+1" is up.
    const Case cases[] = {{u"+0.25", TrendUp},  {u"-0.25", TrendDown}, {u"-1.10", TrendDown},
                          {u"0.00", TrendFlat}, {u"*", TrendFlat},     {u"", TrendFlat},
                          {u"+-1", TrendUp},    {u"-+1", TrendUp},     {u"N/A", TrendFlat}};
    for (const Case& c : cases)
        EXPECT_EQ(TrendImage(c.change, 10), c.image) << dev::toUtf8(c.change);
}

// A main window of its own for the list to live in.
LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Owns the MainWindow and QuoteListView globals for the length of a scope. The base constructor
// runs first, so the table is already empty when the window is made.
struct ViewFixture : TempDevice {
    ViewFixture()
    {
        dev::registerBuiltinClasses();
        // A window class name can be registered only once per process, while this constructor runs
        // for many fixtures.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = PlainProc;
            wc.lpszClassName = u"QuoteViewTestMain";
            RegisterClassW(&wc);
            registered = true;
        }
        MainWindow = CreateWindowExW(0, u"QuoteViewTestMain", u"Zeb", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    }
    ~ViewFixture()
    {
        // Both handles are cleared so that the next fixture does not start with a window that is
        // gone.
        DestroyWindow(MainWindow);
        MainWindow = nullptr;
        QuoteListView = nullptr;
    }
    // Mode 0 of the fill inserts the rows into the new, empty list; mode 1, used later, rewrites
    // the items already there.
    HWND build()
    {
        QuoteListView = CreateQuoteListView(MainWindow);
        FillQuoteListView(QuoteListView, 0);
        return QuoteListView;
    }
};

// Returns the text as UTF-8. The buffer holds 63 units and a terminator, and starts zeroed, so a
// cell that writes nothing reads as an empty string.
std::string Cell(HWND list, int row, int column)
{
    char16_t text[64] = {};
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&item));
    return dev::toUtf8(text);
}

// Only the image and lParam are requested by the mask, so only those members of the result are
// meaningful besides the row.
LVITEMW Item(HWND list, int row)
{
    LVITEMW item = {};
    item.mask = LVIF_IMAGE | LVIF_PARAM;
    item.iItem = row;
    SendMessageW(list, LVM_GETITEMW, 0, LPARAM(&item));
    return item;
}

// The list hands a sort callback the lParam of two items, not their positions. The fill stores the
// table row there, so the values index QuoteTable directly. Negating wcscmp gives descending
// order.
int ReverseBySymbol(LPARAM a, LPARAM b, LPARAM) { return -wcscmp(QuoteTable[a].Symbol, QuoteTable[b].Symbol); }

TEST(QuoteView, FillWritesRowsAndUpdateRestoresTableOrder)
{
    ViewFixture view;
    // With these two on, the columns are symbol 0, exchange 1 and change 2, which puts the index
    // column at 3.
    WriteSettingFlag(u"Exchange", 1);
    WriteSettingFlag(u"Change", 1);
    AddQuote(0, u"AAA", u"U", u"1", u"+0.25");
    AddQuote(1, u"BBB", u"G", u"2", u"-1.10");
    // A code with no suffix of its own, such as "?", must leave the exchange cell empty.
    AddQuote(2, u"CCC", u"?", u"3", u"0.00");
    HWND list = view.build();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(QuoteIndexColumn, 3);
    EXPECT_EQ(QuoteRowCount, 3);
    ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);

    struct Expected {
        const char* symbol;
        const char* exch;
        const char* change;
        int image;
    };
    const Expected rows[] = {
        {"AAA", "USA", "+0.25", TrendUp}, {"BBB", "L", "-1.10", TrendDown}, {"CCC", "", "0.00", TrendFlat}};
    auto check = [&](const char* when) {
        for (int r = 0; r < 3; r++) {
            EXPECT_EQ(Cell(list, r, 0), rows[r].symbol) << when << ", row " << r;
            EXPECT_EQ(Cell(list, r, 1), rows[r].exch) << when << ", row " << r;
            EXPECT_EQ(Cell(list, r, 2), rows[r].change) << when << ", row " << r;
            // The table row is kept twice: in the index cell, which deletion reads, and in lParam,
            // which sorting reads. Both must agree after either kind of fill.
            EXPECT_EQ(Cell(list, r, 3), std::to_string(r)) << when << ", row " << r;
            EXPECT_EQ(Item(list, r).iImage, rows[r].image) << when << ", row " << r;
            EXPECT_EQ(Item(list, r).lParam, r) << when << ", row " << r;
        }
    };
    check("after the insert fill");

    // Sorting moves the items but leaves QuoteTable alone. The assertion below proves the order
    // really changed; otherwise the check after the update would pass without testing anything.
    SendMessageW(list, LVM_SORTITEMS, 0, LPARAM(ReverseBySymbol));
    ASSERT_EQ(Cell(list, 0, 0), "CCC");
    FillQuoteListView(list, 1);
    check("after the update fill");
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3) << "an update adds no rows";
}

TEST(QuoteView, EmptyTableStillStampsTheTitle)
{
    ViewFixture view;
    HWND list = view.build();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(QuoteRowCount, 0);
    std::string title = dev::toUtf8(MainWindow->navText);
    EXPECT_TRUE(MainWindow->hasNavText);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(title.rfind("ZEB- ", 0), 0u) << title;
    // The count is padded to two places, so zero appears as a space and a 0.
    EXPECT_EQ(title.substr(title.size() - 4), "( 0)") << title;
}

TEST(QuoteView, FullTableGives200Rows)
{
    ViewFixture view;
    // Fills the table to its last row, so no empty row is left to mark the end and the count has
    // to stop at MAX_QUOTES.
    for (int i = 0; i < MAX_QUOTES; i++)
        AddQuote(i, dev::fromUtf8("S" + std::to_string(i)).c_str(), u"U");
    HWND list = view.build();
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 200);
    EXPECT_EQ(QuoteRowCount, 200);
    EXPECT_EQ(Cell(list, 199, QuoteIndexColumn), "199");
}

std::vector<std::string> Symbols()
{
    std::vector<std::string> out;
    for (int r = 0; r < QuoteCount(); r++)
        out.push_back(dev::toUtf8(QuoteTable[r].Symbol));
    return out;
}

// What the Delete command does: the table row behind the focused item goes.
int DeleteFocusedRow()
{
    // The index cell, not the item's position, names the table row, so the right quote goes even
    // after a sort. QuoteCount() bounds the row that the cell may name.
    return DeleteQuoteRow(ListItemTableRow(QuoteListView, FocusedRow, QuoteIndexColumn, QuoteCount()));
}

TEST(QuoteView, DeleteRemovesTheRowBehindTheFocusedItem)
{
    {
        ViewFixture view;
        AddQuote(0, u"A", u"U");
        AddQuote(1, u"B", u"U");
        AddQuote(2, u"C", u"U");
        view.build();
        FocusedRow = 0;
        EXPECT_EQ(DeleteFocusedRow(), 1);
        EXPECT_EQ(Symbols(), (std::vector<std::string>{"B", "C"}));
        // The rows behind the deleted one move up, and the place left at the end must be cleared
        // or C would appear twice.
        EXPECT_EQ(QuoteTable[2].Symbol[0], 0);
    }
    {
        // Sorted: the item shown first is the table's last row.
        ViewFixture view;
        AddQuote(0, u"A", u"U");
        AddQuote(1, u"B", u"U");
        AddQuote(2, u"C", u"U");
        HWND list = view.build();
        SendMessageW(list, LVM_SORTITEMS, 0, LPARAM(ReverseBySymbol));
        // Item 0 now shows C, whose index cell still says 2, so row 2 goes and A and B stay.
        FocusedRow = 0;
        DeleteFocusedRow();
        EXPECT_EQ(Symbols(), (std::vector<std::string>{"A", "B"}));
    }
    {
        ViewFixture view;
        for (int i = 0; i < MAX_QUOTES; i++)
            AddQuote(i, dev::fromUtf8("S" + std::to_string(i)).c_str(), u"U");
        view.build();
        FocusedRow = 0;
        DeleteFocusedRow();
        // S0 goes, rows 1 to 199 move to 0 to 198, and row 199 is emptied although no row follows
        // it to copy from.
        ASSERT_EQ(QuoteCount(), 199);
        EXPECT_EQ(dev::toUtf8(QuoteTable[0].Symbol), "S1");
        EXPECT_EQ(dev::toUtf8(QuoteTable[198].Symbol), "S199");
        EXPECT_EQ(QuoteTable[199].Symbol[0], 0);
    }
    {
        // An item whose table row is no longer in use deletes nothing.
        ViewFixture view;
        AddQuote(0, u"A", u"U");
        AddQuote(1, u"B", u"U");
        AddQuote(2, u"C", u"U");
        view.build();
        // Empties rows 1 and 2 behind the list's back. Item 2 still names row 2, but the count is
        // now 1, so A must survive.
        memset(&QuoteTable[1], 0, 2 * sizeof(QuoteRecord));
        FocusedRow = 2;
        DeleteFocusedRow();
        EXPECT_EQ(Symbols(), (std::vector<std::string>{"A"}));
        // And an empty list gives no row either.
        memset(QuoteTable, 0, sizeof(QuoteTable));
        SendMessageW(QuoteListView, LVM_DELETEALLITEMS, 0, 0);
        FocusedRow = 0;
        // The result is 1 even when no row goes, so only the table shows whether something was
        // deleted.
        EXPECT_EQ(DeleteFocusedRow(), 1);
        EXPECT_EQ(QuoteCount(), 0);
    }
    {
        // An index cell that is no number names no row.
        ViewFixture view;
        AddQuote(0, u"A", u"U");
        AddQuote(1, u"B", u"U");
        HWND list = view.build();
        // Were the "x" read as 0, row 0 would be deleted; keeping both A and B shows that it is
        // not.
        SetListCell(list, 1, QuoteIndexColumn, u"x");
        FocusedRow = 1;
        EXPECT_EQ(DeleteFocusedRow(), 1);
        EXPECT_EQ(Symbols(), (std::vector<std::string>{"A", "B"}));
    }
}

}  // namespace
