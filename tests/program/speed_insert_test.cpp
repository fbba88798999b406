// Speed Insert in-process, run from its template with a scripted backend:
// what it shows on opening, the splitting of the list, the checks that
// refuse a whole list, and a watch list that fills up on the way.
#include "entry_dialog_script.h"
#include "exchanges/resource.h"
#include "exchanges/exchanges.h"

namespace {

using namespace zebtest::entry;

// Runs the Speed Insert dialog to its end and returns its result. The dialog is modal, so a test
// queues its whole script of typing, selecting, checks and button presses first, and the steps are
// played while this call blocks. Afterwards the tests compare the global QuoteTable and the
// captions of the message boxes with what they expect. Steps still queued when the dialog closes
// are reported as a failure and then dropped.
INT_PTR RunSpeedInsert(Device& device)
{
    INT_PTR result = DialogBoxIndirectParamW(nullptr, &SpeedInsertDialogTemplate, MainWindow, SpeedInsertDialog, 0);
    EXPECT_TRUE(device.backend->steps.empty()) << "the dialog ended before its script did";
    device.backend->steps.clear();
    return result;
}

// The watch list as "SYMBOL.code" texts.
std::vector<std::string> WatchList()
{
    // The first row with an empty symbol ends the list, so a row written beyond a gap would not
    // appear here.
    std::vector<std::string> out;
    for (int q = 0; q < MAX_QUOTES && QuoteTable[q].Symbol[0] != 0; q++)
        out.push_back(Text(QuoteTable[q].Symbol) + "." + Text(QuoteTable[q].Exchange));
    return out;
}

TEST(SpeedInsert, OpensOnTheFirstExchange)
{
    Device device;
    std::vector<std::string> exchanges;
    std::vector<LRESULT> data;
    Script s = device.script();
    // The controls exist only while the dialog is open, so this step copies their contents into
    // locals declared outside it, which are compared after the dialog has closed.
    s.run([&] {
        char16_t title[32] = {};
        GetWindowTextW(OpenDialog(), title, 32);
        EXPECT_EQ(Text(title), "Speed Insert");
        EXPECT_TRUE(dev::sipFlags() & SIPF_ON) << "the input panel is raised";
        EXPECT_EQ(ComboSelection(IDC_SPEED_EXCHANGE), "USA Major");
        exchanges = ComboItems(IDC_SPEED_EXCHANGE);
        for (int i = 0; i < int(exchanges.size()); i++)
            data.push_back(Item(IDC_SPEED_EXCHANGE, CB_GETITEMDATA, WPARAM(i)));
    });
    s.press(IDCANCEL);
    EXPECT_EQ(RunSpeedInsert(device), IDCANCEL);
    // Must hold before the loop below, which indexes both vectors up to EXCHANGE_COUNT.
    ASSERT_EQ(exchanges.size(), size_t(EXCHANGE_COUNT));
    for (int i = 0; i < EXCHANGE_COUNT; i++) {
        EXPECT_EQ(exchanges[size_t(i)], Text(ExchangeTable[i].Name)) << "entry " << i;
        // Each entry's item data is its row in ExchangeTable, which ties a selected entry to its
        // exchange code.
        EXPECT_EQ(data[size_t(i)], i) << "entry " << i;
    }
}

TEST(SpeedInsert, AddsEverySymbolOfTheListOnce)
{
    struct Case {
        const char* name;
        const char* typed;
        int exchange;
        INT_PTR result;
        std::vector<std::string> watchList;  // after MSFT.U, which is there before
        std::vector<std::string> boxes;
    };
    // Commas and spaces both separate, and runs of them count as one. The checks cover the whole
    // list before anything is added: in "GOOG,YH!OO" and "GOOG,ABCDEFGHIJ" the first symbol is
    // valid, yet the watch list stays at MSFT alone. Symbols already present are skipped without a
    // message, but the same symbol on another exchange counts as a new one.
    const Case cases[] = {
        {"commas", "GOOG,YHOO,EBAY,IBM", 0, IDOK, {"MSFT.U", "GOOG.U", "YHOO.U", "EBAY.U", "IBM.U"}, {}},
        {"spaces", "GOOG YHOO", 0, IDOK, {"MSFT.U", "GOOG.U", "YHOO.U"}, {}},
        {"commas and spaces, at both ends too", " ,GOOG, ,YHOO,, ", 0, IDOK, {"MSFT.U", "GOOG.U", "YHOO.U"}, {}},
        {"a symbol twice, and one already listed", "GOOG,GOOG,MSFT", 0, IDOK, {"MSFT.U", "GOOG.U"}, {}},
        {"a listed symbol on another exchange", "MSFT", 1, IDOK, {"MSFT.U", "MSFT.T"}, {}},
        {"only separators", ", ,,", 0, IDOK, {"MSFT.U"}, {}},
        {"a full stop and a dollar sign are allowed here", "BRK.B $SPX", 0, IDOK, {"MSFT.U", "BRK.B.U", "$SPX.U"}, {}},
        {"lower case arrives in upper case", "goog", 0, IDOK, {"MSFT.U", "GOOG.U"}, {}},
        {"nine characters fit", "ABCDEFGHI", 0, IDOK, {"MSFT.U", "ABCDEFGHI.U"}, {}},
        {"nothing typed", "", 0, IDCANCEL, {"MSFT.U"}, {"Validation Error: A Stock symbol must be entered"}},
        {"one bad character refuses the whole list",
         "GOOG,YH!OO",
         0,
         IDCANCEL,
         {"MSFT.U"},
         {"Validation Error: Invalid character in symbol list"}},
        {"a character beyond the range",
         "GOOG|",
         0,
         IDCANCEL,
         {"MSFT.U"},
         {"Validation Error: Invalid character in symbol list"}},
        {"a symbol longer than its field refuses the whole list",
         "GOOG,ABCDEFGHIJ",
         0,
         IDCANCEL,
         {"MSFT.U"},
         {"Validation Error: A symbol in the list is longer than 9 characters"}},
    };
    for (const Case& c : cases) {
        Device device;
        // A row with a price of its own, so that a repeated MSFT which overwrote it would show in
        // the price check below.
        AddQuote(0, "MSFT", "U", "30", "+1");
        Script s = device.script();
        // Exchange 0 gives code U and exchange 1 gives code T, as the expected lists show.
        s.type(IDC_SPEED_SYMBOLS, c.typed).select(IDC_SPEED_EXCHANGE, c.exchange).press(IDOK);
        // A refused list leaves the dialog open for Cancel.
        if (c.result == IDCANCEL)
            s.press(IDCANCEL);
        EXPECT_EQ(RunSpeedInsert(device), c.result) << c.name;
        EXPECT_EQ(WatchList(), c.watchList) << c.name;
        // An empty list of boxes also asserts that an accepted list brings up no message at all.
        EXPECT_EQ(device.captions(), c.boxes) << c.name;
        EXPECT_EQ(Text(QuoteTable[0].LastPrice), "30") << c.name << ": a listed symbol keeps its price";
        // Starts behind the MSFT row. A newly added row must have "*" in every field listed here,
        // since no quote has been fetched for it yet.
        for (size_t q = 1; q < c.watchList.size(); q++) {
            const QuoteRecord& r = QuoteTable[q];
            const char16_t* fields[] = {r.PrevClose, r.EPS,      r.PER,       r.LastTrdDate, r.LastPrice, r.Change,
                                        r.PctChange, r.Volume,   r.MarketCap, r.LastTrdTime, r.Reserved,  r.HighPrice,
                                        r.LowPrice,  r.YearHigh, r.YearLow,   r.SharesOut,   r.CoName};
            for (const char16_t* f : fields)
                EXPECT_EQ(Text(f), "*") << c.name << ", row " << q;
        }
    }
}

// What is added is what the edit shows: of 101 characters typed it takes
// 100, and a symbol that ends the list is added whole.
TEST(SpeedInsert, AddsTheListAsTheEditHoldsIt)
{
    Device device;
    std::string shown;
    Script s = device.script();
    // The 95 commas use up room without adding a symbol, so of the six letters only five fit, 95 +
    // 5 = 100, and the final E is lost.
    s.type(IDC_SPEED_SYMBOLS, std::string(95, ',') + "GOOGLE");
    // Read before OK is pressed, because the edit is gone once the dialog closes.
    s.run([&] { shown = ItemText(IDC_SPEED_SYMBOLS); });
    s.press(IDOK);
    EXPECT_EQ(RunSpeedInsert(device), IDOK);
    EXPECT_EQ(shown, std::string(95, ',') + "GOOGL");
    EXPECT_EQ(WatchList(), std::vector<std::string>{"GOOGL.U"});
}

TEST(SpeedInsert, AFullWatchListTakesNoMoreAndOverwritesNoRow)
{
    Device device;
    // Fills all rows but the last, Q0 to Q198, so that exactly one symbol still fits.
    for (int i = 0; i < MAX_QUOTES - 1; i++)
        AddQuote(i, ("Q" + std::to_string(i)).c_str(), "U", "1");
    Script s = device.script();
    // Q5 and Q7 are already listed and need no room. NEW takes the last row, and MORE finds the
    // list full, which brings up the single message; the dialog still ends with OK.
    s.set(IDC_SPEED_SYMBOLS, "Q5,NEW,MORE,Q7").press(IDOK);
    EXPECT_EQ(RunSpeedInsert(device), IDOK);
    EXPECT_EQ(device.captions(),
              std::vector<std::string>{std::string("Information: ") + dev::toUtf8(WatchListFullMessage)});
    std::vector<std::string> list = WatchList();
    ASSERT_EQ(list.size(), size_t(MAX_QUOTES));
    // The last row filled beforehand must be intact, and the new symbol must stand in the one
    // after it.
    EXPECT_EQ(list[198], "Q198.U");
    EXPECT_EQ(list[199], "NEW.U");
}

}  // namespace
