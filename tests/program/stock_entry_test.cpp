// The stock entry dialog in-process, run from its template with a scripted
// backend: what it shows on opening in both modes, every check of the OK
// path, Insert into both tables, Edit from the quote view and from the
// portfolio view, a full portfolio and a full watch list, and the amount
// check on its own.
#include "entry_dialog_script.h"
#include "exchanges/resource.h"
#include "exchanges/exchanges.h"

#include <ctime>

namespace {

using namespace zebtest::entry;

// Runs the dialog through the whole script.
INT_PTR RunStockEntry(Device& device)
{
    // The call is modal and returns only when the dialog has ended, so the script must be queued
    // beforehand and must hold a press that closes the dialog.
    INT_PTR result = DialogBoxIndirectParamW(nullptr, &InsertStockDialogTemplate, MainWindow, StockEntryDialog, 0);
    EXPECT_TRUE(device.backend->steps.empty()) << "the dialog ended before its script did";
    // Drops steps left by a dialog that ended early, so that a later run on the same device does
    // not start with them.
    device.backend->steps.clear();
    return result;
}

// Reads the caption of the dialog that is open at this moment, so it belongs inside a script step.
// The buffer holds 31 characters and the terminator; a longer title would be cut.
std::string Title()
{
    char16_t text[32] = {};
    GetWindowTextW(OpenDialog(), text, 32);
    return dev::toUtf8(text);
}

// The device clock at a local date and time.
void SetClock(int year, int month, int day)
{
    // Minutes and seconds stay zero from the initializer, so the clock is set to 10:00 exactly.
    // tm_year counts from 1900 and tm_mon from 0: 2026, 12, 21 become 126, 11, 21.
    std::tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 10;
    // timegm applies no time zone to the fields. The seconds are widened to 64 bits before the
    // multiplication by 1000, which would overflow a 32-bit value.
    dev::clockSet(int64_t(timegm(&t)) * 1000);
}

// Counts the rows up to the first one with an empty symbol, so a row behind a gap would not be
// counted. The bound is tested before the row is read, which lets a completely full table end the
// loop.
int QuoteRows()
{
    int n = 0;
    while (n < MAX_QUOTES && QuoteTable[n].Symbol[0] != 0)
        n++;
    return n;
}

// Works like QuoteRows, on the portfolio. The result is also the index at which the next lot is
// appended, which the insert test uses to find the new lot.
int Lots()
{
    int n = 0;
    while (n < MAX_LOTS && PortfolioTable[n].Symbol[0] != 0)
        n++;
    return n;
}

// The order of the expected lists in the tests follows this one. It differs from the order AddLot
// takes: there the change comes last, after the date, while here it stands between the last price
// and the number of shares.
std::vector<std::string> LotFields(int p)
{
    const PortfolioRecord& r = PortfolioTable[p];
    return {Text(r.Account),   Text(r.Symbol),        Text(r.Exchange),   Text(r.LastPrice), Text(r.Change),
            Text(r.NbrShares), Text(r.PricePerShare), Text(r.Commission), Text(r.TxDate)};
}

// Every quote field but the symbol, the exchange and the last price.
std::vector<std::string> OtherQuoteFields(int q)
{
    // These 16 fields are compared as a whole with AllStars, so a field added here needs one more
    // star there.
    const QuoteRecord& r = QuoteTable[q];
    return {Text(r.PrevClose),   Text(r.EPS),       Text(r.PER),       Text(r.LastTrdDate),
            Text(r.Change),      Text(r.PctChange), Text(r.Volume),    Text(r.MarketCap),
            Text(r.LastTrdTime), Text(r.Reserved),  Text(r.HighPrice), Text(r.LowPrice),
            Text(r.YearHigh),    Text(r.YearLow),   Text(r.SharesOut), Text(r.CoName)};
}
// What a newly added watch-list row holds apart from symbol, exchange and last price: a star in
// each of the 16 fields that OtherQuoteFields returns.
const std::vector<std::string> AllStars(16, "*");

// Cancel must leave both tables as they were, so the lots added at the start are counted again at
// the end.
TEST(StockEntry, InsertOpensWithTodayTheExchangesAndTheAccountsInUse)
{
    Device device;
    // The clock is set before the dialog opens because a new lot starts with today's date; this
    // day is expected in the date control as 12/21/26.
    SetClock(2026, 12, 21);
    // Four lots give three accounts: "Retire" occurs twice and is listed once, while "retire"
    // differs by case and stays an entry of its own. The expected list is in sorted order, not in
    // the order of the lots.
    AddLot(0, {"Retire", "A", "U", "1", "1", "1", "0"});
    AddLot(1, {"Play", "B", "U", "1", "1", "1", "0"});
    AddLot(2, {"Retire", "C", "U", "1", "1", "1", "0"});
    AddLot(3, {"retire", "D", "U", "1", "1", "1", "0"});
    EditMode = FALSE;
    // Filled by a step while the dialog is up and compared after it has closed, when its controls
    // are gone. The step captures them by reference and runs only inside RunStockEntry, so they
    // have to outlive it.
    std::vector<std::string> exchanges;
    std::vector<LRESULT> data;
    Script s = device.script();
    s.run([&] {
        EXPECT_EQ(Title(), "Insert");
        EXPECT_TRUE(dev::sipFlags() & SIPF_ON) << "the input panel is raised";
        EXPECT_EQ(ComboSelection(IDC_EXCHANGE), "USA Major");
        EXPECT_EQ(ItemText(IDC_TXDATE), "12/21/26");
        EXPECT_EQ(ComboItems(IDC_ACCOUNT), (std::vector<std::string>{"Play", "Retire", "retire"}));
        exchanges = ComboItems(IDC_EXCHANGE);
        // The item data ties a list entry to its row in ExchangeTable; the loop after the run
        // expects entry i to carry the value i.
        for (int i = 0; i < int(exchanges.size()); i++)
            data.push_back(Item(IDC_EXCHANGE, CB_GETITEMDATA, WPARAM(i)));
        for (int id : {IDC_SYMBOL, IDC_NBRSHARES, IDC_PRICEPERSHARE, IDC_COMMISSION, IDC_LASTPRICE, IDC_ACCOUNT})
            EXPECT_EQ(ItemText(id), "") << "control " << id;
    });
    // Each field takes at most 9 characters as typed.
    s.type(IDC_SYMBOL, "ABCDEFGHIJKL").type(IDC_PRICEPERSHARE, "1234567890");
    s.run([&] {
        EXPECT_EQ(ItemText(IDC_SYMBOL), "ABCDEFGHI");
        EXPECT_EQ(ItemText(IDC_PRICEPERSHARE), "123456789");
    });
    s.press(IDCANCEL);
    EXPECT_EQ(RunStockEntry(device), IDCANCEL);
    // Stops here on a wrong count, because the loop below indexes the collected entries up to
    // EXCHANGE_COUNT.
    ASSERT_EQ(exchanges.size(), size_t(EXCHANGE_COUNT));
    for (int i = 0; i < EXCHANGE_COUNT; i++) {
        EXPECT_EQ(exchanges[size_t(i)], Text(ExchangeTable[i].Name)) << "entry " << i;
        EXPECT_EQ(data[size_t(i)], i) << "entry " << i;
    }
    EXPECT_EQ(Lots(), 4) << "Cancel changes nothing";
    EXPECT_EQ(QuoteRows(), 0);
}

// Each case fills the fields, presses OK and then Cancel. The Cancel step can only be reached if
// OK left the dialog open, so a final IDCANCEL with an empty script proves the refusal.
TEST(StockEntry, EveryRefusalKeepsTheDialogOpenAndStoresNothing)
{
    // The message is the box's title and its text joined by a colon and a space, the form in which
    // the captions are compared.
    struct Case {
        const char* name;
        const char* symbol;
        const char* price;
        const char* commission;
        const char* account;
        const char* last;
        std::string message;
    };
    // Expected for printable ASCII characters outside the permitted set. Control characters and
    // those beyond ASCII get the other message, "Invalid character in symbol".
    const std::string forbidden = "Validation Error: The Stock symbol may only contain alphanumerics and '^-'";
    // The last three cases hold several bad fields at once and pin the order of the checks:
    // symbol, then price, then account, then last price. With price "x" and account "a,b", for
    // example, the dollar message must come. The symbol beyond ASCII is written as two literals
    // because a B right after \x84 would be read as a further hex digit.
    const Case cases[] = {
        {"no symbol", "", "1", "1", "", "1", "Validation Error: A Stock symbol must be entered"},
        {"a full stop", "BRK.B", "1", "1", "", "1", forbidden},
        {"a space", "MS FT", "1", "1", "", "1", forbidden},
        {"a low line", "A_B", "1", "1", "", "1", forbidden},
        {"a tilde", "A~", "1", "1", "", "1", forbidden},
        {"beyond ASCII",
         "\xc3\x84"
         "B",
         "1", "1", "", "1", "Validation Error: Invalid character in symbol"},
        {"a control character", "A\tB", "1", "1", "", "1", "Validation Error: Invalid character in symbol"},
        {"a comma in the price", "MSFT", "1,000", "1", "", "1",
         "Validation Error: The dollar value cannot contain ','"},
        {"a minus in the price", "MSFT", "-5", "1", "", "1", "Error: The dollar value must be numeric"},
        {"a price too high", "MSFT", "1000000", "1", "", "1", "Error: Invalid dollar amount entered"},
        {"a letter in the commission", "MSFT", "1", "5x", "", "1", "Error: The dollar value must be numeric"},
        {"a comma in the account", "MSFT", "1", "1", "a,b", "1", "Error: The Account name cannot contain ','"},
        {"a never-priced last price", "MSFT", "1", "1", "", "*", "Error: The dollar value must be numeric"},
        {"the price is checked before the account", "MSFT", "x", "1", "a,b", "1",
         "Error: The dollar value must be numeric"},
        {"the account is checked before the last price", "MSFT", "1", "1", "a,b", "x",
         "Error: The Account name cannot contain ','"},
        {"the symbol is checked first", "", "x", "x", "a,b", "x", "Validation Error: A Stock symbol must be entered"},
    };
    for (const Case& c : cases) {
        // A new device for each case, so the counts of boxes, lots and rows below start from
        // nothing.
        Device device;
        Script s = device.script();
        s.set(IDC_SYMBOL, c.symbol)
            .set(IDC_PRICEPERSHARE, c.price)
            .set(IDC_COMMISSION, c.commission)
            .set(IDC_ACCOUNT, c.account)
            .set(IDC_LASTPRICE, c.last)
            .press(IDOK);
        // Runs after the OK press and before Cancel, so it sees the dialog as the refusal left it.
        s.run([&] { EXPECT_EQ(ItemText(IDC_SYMBOL), c.symbol) << c.name << ": the entry stays as typed"; });
        s.press(IDCANCEL);
        EXPECT_EQ(RunStockEntry(device), IDCANCEL) << c.name;
        // Comparing with a list of exactly one message also shows that checking stops at the first
        // bad field: the last case has four bad entries besides the missing symbol's own message
        // and still gives one box.
        EXPECT_EQ(device.captions(), std::vector<std::string>{c.message}) << c.name;
        EXPECT_EQ(Lots(), 0) << c.name;
        EXPECT_EQ(QuoteRows(), 0) << c.name;
    }
}

// The cases share one device and build on each other, so their order matters. MSFT on U starts in
// row 0; IBM then takes row 1, MSFT on T row 2, BRK-B row 3 and ^DJI row 4. Moving or removing a
// case changes the expected rows of those after it.
TEST(StockEntry, InsertAddsALotAndANewSymbolToTheWatchList)
{
    Device device;
    SetClock(2007, 1, 2);
    AddQuote(0, "MSFT", "U", "30.5", "+1");
    AddLot(0, {"Retire", "MSFT", "U", "30.5", "10", "20", "5"});

    // The exchange is a position in the combo box: 0 is stored as "U" and 1 as "T". The lot is
    // given in the order of LotFields.
    struct Case {
        const char* name;
        const char* typed;  // the symbol, typed key by key
        int exchange;
        const char* account;
        const char* shares;
        const char* price;
        const char* commission;
        const char* last;
        std::vector<std::string> lot;
        int quoteRow;  // the watch-list row of the symbol afterwards
    };
    // Empty input is not stored empty: the account becomes a single space and the amounts and the
    // share count become "0". A new lot's change is "*", and its date 1/2/07 comes from the clock
    // set above. A symbol counts as listed only if the exchange matches too, so MSFT on T gets a
    // row beside MSFT on U.
    const Case cases[] = {
        {"every field left empty",
         "IBM",
         0,
         "",
         "",
         "",
         "",
         "",
         {" ", "IBM", "U", "0", "*", "0", "0", "0", "1/2/07"},
         1},
        {"a symbol already listed on the exchange",
         "MSFT",
         0,
         "Play",
         "5",
         "1.2.3",
         "0",
         "99",
         {"Play", "MSFT", "U", "99", "*", "5", "1.2.3", "0", "1/2/07"},
         0},
        {"the same symbol on another exchange",
         "MSFT",
         1,
         "Play",
         "1",
         "999999.99",
         "0",
         "5",
         {"Play", "MSFT", "T", "5", "*", "1", "999999.99", "0", "1/2/07"},
         2},
        {"lower case arrives in upper case",
         "brk-b",
         0,
         "",
         "1",
         "1",
         "1",
         "1",
         {" ", "BRK-B", "U", "1", "*", "1", "1", "1", "1/2/07"},
         3},
        {"a caret", "^dji", 0, "", "1", "1", "1", "1", {" ", "^DJI", "U", "1", "*", "1", "1", "1", "1/2/07"}, 4},
    };
    for (const Case& c : cases) {
        Script s = device.script();
        s.type(IDC_SYMBOL, c.typed)
            .select(IDC_EXCHANGE, c.exchange)
            .set(IDC_ACCOUNT, c.account)
            .type(IDC_NBRSHARES, c.shares)
            .set(IDC_PRICEPERSHARE, c.price)
            .set(IDC_COMMISSION, c.commission)
            .set(IDC_LASTPRICE, c.last)
            .press(IDOK);
        // The steps are only queued at this point, so both counts still describe the tables before
        // the insert.
        int lots = Lots();
        int quotes = QuoteRows();
        EXPECT_EQ(RunStockEntry(device), IDOK) << c.name;
        // The first caption is read only when the check fails, that is when there is at least one
        // box; on success the message is not evaluated and the empty list is not indexed.
        EXPECT_TRUE(device.backend->boxes.empty()) << c.name << ": " << device.captions()[0];
        ASSERT_EQ(Lots(), lots + 1) << c.name;
        // The count before the insert is the index of the lot just appended.
        EXPECT_EQ(LotFields(lots), c.lot) << c.name;
        // For a symbol already listed the old count wins: with 2 rows and row 0, max(2, 1) stays
        // 2. For a new one the list grows by one: with 2 rows and row 2, max(2, 3) gives 3.
        EXPECT_EQ(QuoteRows(), std::max(quotes, c.quoteRow + 1)) << c.name;
        const QuoteRecord& q = QuoteTable[c.quoteRow];
        EXPECT_EQ(Text(q.Symbol), c.lot[1]) << c.name;
        EXPECT_EQ(Text(q.Exchange), c.lot[2]) << c.name;
        // The row was there before the insert, which holds only for MSFT on U. The lot takes the
        // typed price 99, while the watch list stays at 30.5.
        if (c.quoteRow < quotes) {
            EXPECT_EQ(Text(q.LastPrice), "30.5") << c.name << ": a listed symbol keeps its price";
            EXPECT_EQ(Text(q.Change), "+1") << c.name;
        } else {
            // A row just added starts with the price stored in the lot, such as "0" for IBM, where
            // none was typed.
            EXPECT_EQ(Text(q.LastPrice), c.lot[3]) << c.name;
            EXPECT_EQ(OtherQuoteFields(c.quoteRow), AllStars) << c.name;
        }
    }
}

// Both "*" and an empty text count as no price, so the first two rows take the typed one. GE
// already has 12 and must not take 13.
TEST(StockEntry, InsertPricesAListedRowThatHasNoPrice)
{
    Device device;
    AddQuote(0, "MSFT", "U", "*", "*");
    AddQuote(1, "IBM", "U", "", "*");
    AddQuote(2, "GE", "U", "12", "*");
    // A marker in another field of the row, to show that filling in the price does not rewrite the
    // record.
    wcscpy(QuoteTable[0].CoName, u"Microsoft");
    // No exchange is chosen in these runs. The dialog opens on USA Major, stored as "U", which is
    // what makes the symbols match the rows above.
    const char* typed[][2] = {{"MSFT", "25"}, {"IBM", "80"}, {"GE", "13"}};
    for (const auto& t : typed) {
        Script s = device.script();
        s.set(IDC_SYMBOL, t[0]).set(IDC_LASTPRICE, t[1]).press(IDOK);
        EXPECT_EQ(RunStockEntry(device), IDOK) << t[0];
    }
    EXPECT_EQ(QuoteRows(), 3) << "no row is added";
    EXPECT_EQ(Text(QuoteTable[0].LastPrice), "25");
    EXPECT_EQ(Text(QuoteTable[0].CoName), "Microsoft") << "the other fields stay";
    EXPECT_EQ(Text(QuoteTable[1].LastPrice), "80");
    EXPECT_EQ(Text(QuoteTable[2].LastPrice), "12") << "a priced row keeps its price";
    ASSERT_EQ(Lots(), 3);
    // The lot keeps the typed 13 although the watch list stays at 12, so the two tables may differ
    // in price after an insert.
    EXPECT_EQ(Text(PortfolioTable[2].LastPrice), "13");
}

// The new symbol reaches the watch list even though the lot is then refused. The second OK must
// find it there and not add it again.
TEST(StockEntry, FullPortfolioRefusesTheLotButKeepsTheNewSymbolOnce)
{
    Device device;
    // Fills the portfolio to its limit with symbols S0, S1 and so on. The temporary string lives
    // until the AddLot call has finished, so the pointer into it may be passed.
    for (int i = 0; i < MAX_LOTS; i++)
        AddLot(i, {"A", ("S" + std::to_string(i)).c_str(), "U", "1", "1", "1", "0"});
    Script s = device.script();
    // The refusal leaves the dialog open with its entries, so OK can be pressed again and a Cancel
    // is needed to end the run.
    s.set(IDC_SYMBOL, "NEW").press(IDOK).press(IDOK).press(IDCANCEL);
    EXPECT_EQ(RunStockEntry(device), IDCANCEL);
    EXPECT_EQ(device.captions(), (std::vector<std::string>{"ERROR: Maximum Portfolio size exceeded.",
                                                           "ERROR: Maximum Portfolio size exceeded."}));
    ASSERT_EQ(QuoteRows(), 1) << "the symbol is added to the watch list once";
    EXPECT_EQ(Text(QuoteTable[0].Symbol), "NEW");
    // Shows that the refused lot did not overwrite this row.
    EXPECT_EQ(Text(PortfolioTable[199].Symbol), "S199");
}

// Unlike a full portfolio, a full watch list does not stop the insert: the dialog closes with
// IDOK, the lot is stored and the user is only informed.
TEST(StockEntry, FullWatchListStillTakesTheLotAndOverwritesNoRow)
{
    Device device;
    // Leaves no empty row, and none of the symbols is NEW, so the insert can neither find the
    // symbol nor add it.
    for (int i = 0; i < MAX_QUOTES; i++)
        AddQuote(i, ("Q" + std::to_string(i)).c_str(), "U", "1");
    Script s = device.script();
    s.set(IDC_SYMBOL, "NEW").set(IDC_LASTPRICE, "7").press(IDOK);
    EXPECT_EQ(RunStockEntry(device), IDOK);
    // Exactly one box, with the title Information and the shared message text.
    EXPECT_EQ(device.captions(),
              std::vector<std::string>{std::string("Information: ") + dev::toUtf8(WatchListFullMessage)});
    EXPECT_EQ(Text(QuoteTable[199].Symbol), "Q199");
    // A result of -1 means that no row has this symbol on this exchange.
    EXPECT_EQ(FindQuoteRow(u"NEW", u"U"), -1);
    ASSERT_EQ(Lots(), 1);
    EXPECT_EQ(Text(PortfolioTable[0].Symbol), "NEW");
    EXPECT_EQ(Text(PortfolioTable[0].LastPrice), "7");
}

// The quote view with the exchange column, focus on the list position.
void ShowQuoteView(int focused, const char* suffix)
{
    // The setting is written before the view is created and filled, so that it is in force for
    // both.
    WriteSettingFlag(u"Exchange", 1);
    QuoteListView = CreateQuoteListView(MainWindow);
    FillQuoteListView(QuoteListView, 0);
    FocusedRow = focused;
    // The symbol is left empty on purpose of the setup: the edit test still expects the focused
    // stock's symbol in the dialog, so it has to be found through the list position.
    SetText(SelectedRow.Symbol, "");
    SetText(SelectedRow.ExchangeSuffix, suffix);
}

// A sort callback that receives the item data of two rows, used here as indexes into QuoteTable.
// The negated comparison sorts downwards: AAA, MSFT, BBB become MSFT, BBB, AAA.
int ReverseQuotes(LPARAM a, LPARAM b, LPARAM) { return -wcscmp(QuoteTable[a].Symbol, QuoteTable[b].Symbol); }

// List position and table row are made to differ, so an edit that took one for the other would
// change AAA instead of MSFT and be noticed.
TEST(StockEntry, EditInTheQuoteView)
{
    struct Case {
        const char* name;
        const char* suffix;  // of the tapped row
        bool withLot;        // a lot of the stock exists
        bool refreshUnder;   // a refresh puts the list back in table order meanwhile
        const char* exchangeShown;
        const char* codeStored;
    };
    // The suffix only decides which exchange is selected in the dialog. "XX" belongs to none, so
    // nothing is selected, and OK must then leave the stored code "U" alone.
    const Case cases[] = {
        {"a stock with a lot", "USA", true, false, "USA Major", "U"},
        {"a stock without a lot gets one", "USA", false, false, "USA Major", "U"},
        {"a refresh under the dialog does not move the edit to another row", "USA", true, true, "USA Major", "U"},
        {"a suffix of no exchange: none selected, the row keeps its code", "XX", true, false, "", "U"},
    };
    for (const Case& c : cases) {
        Device device;
        // The three prices 1, 30 and 3 differ, so a price written to the wrong row shows in the
        // checks after the run.
        AddQuote(0, "AAA", "U", "1", "+1");
        AddQuote(1, "MSFT", "U", "30", "+2");
        AddQuote(2, "BBB", "U", "3", "+3");
        wcscpy(QuoteTable[1].CoName, u"Microsoft");
        AddLot(0, {"Play", "AAA", "U", "1", "1", "1", "0"});
        if (c.withLot)
            AddLot(1, {"Retire", "MSFT", "U", "30", "10", "20", "5", "1/2/07", "+2"});
        // Sorted: MSFT, BBB, AAA; MSFT is the row at position 0.
        ShowQuoteView(0, c.suffix);
        // Reorders only the view. Position 0, which has the focus, now stands for table row 1.
        SendMessageW(QuoteListView, LVM_SORTITEMS, 0, LPARAM(ReverseQuotes));
        EditMode = TRUE;
        Script s = device.script();
        s.run([&] {
            EXPECT_EQ(Title(), "Edit") << c.name;
            EXPECT_EQ(ItemText(IDC_SYMBOL), "MSFT") << c.name;
            EXPECT_EQ(ItemText(IDC_LASTPRICE), "30") << c.name;
            EXPECT_EQ(ComboSelection(IDC_EXCHANGE), c.exchangeShown) << c.name;
            // The stock's lot is shown as it is stored; without one the
            // fields start empty.
            EXPECT_EQ(ItemText(IDC_ACCOUNT), c.withLot ? "Retire" : "") << c.name;
            EXPECT_EQ(ItemText(IDC_NBRSHARES), c.withLot ? "10" : "") << c.name;
            EXPECT_EQ(ItemText(IDC_PRICEPERSHARE), c.withLot ? "20" : "") << c.name;
            EXPECT_EQ(ItemText(IDC_COMMISSION), c.withLot ? "5" : "") << c.name;
            // Without a lot the date control shows today's date, which this test does not fix, so
            // the date is compared only when a lot supplies it.
            if (c.withLot) {
                EXPECT_EQ(ItemText(IDC_TXDATE), "1/2/07") << c.name;
            }
        });
        // Queued after the first look and before the edits, so the refill happens while the dialog
        // is up. It returns the list to table order, where position 0 is AAA; the edit must still
        // go to MSFT, the row the dialog was opened on.
        if (c.refreshUnder)
            s.run([] { FillQuoteListView(QuoteListView, 1); });
        s.set(IDC_LASTPRICE, "31").set(IDC_ACCOUNT, "Kids").press(IDOK);
        EXPECT_EQ(RunStockEntry(device), IDOK) << c.name;
        EXPECT_TRUE(device.backend->boxes.empty()) << c.name;

        EXPECT_EQ(Text(QuoteTable[1].LastPrice), "31") << c.name;
        EXPECT_EQ(Text(QuoteTable[1].Exchange), c.codeStored) << c.name;
        EXPECT_EQ(Text(QuoteTable[1].CoName), "Microsoft") << c.name << ": the other fields stay";
        EXPECT_EQ(Text(QuoteTable[1].Change), "+2") << c.name;
        EXPECT_EQ(Text(QuoteTable[0].LastPrice), "1") << c.name << ": no other row changes";
        EXPECT_EQ(Text(QuoteTable[2].LastPrice), "3") << c.name;
        // Two lots in either case: an existing MSFT lot is changed in place, and without one a new
        // lot is appended behind AAA.
        ASSERT_EQ(Lots(), 2) << c.name;
        // The star and the date 1/2/07 are what AddLot fills in when the change and the date are
        // not given.
        EXPECT_EQ(LotFields(0), (std::vector<std::string>{"Play", "AAA", "U", "1", "*", "1", "1", "0", "1/2/07"}))
            << c.name;
        std::vector<std::string> lot = LotFields(1);
        if (c.withLot) {
            // Account and last price are the new ones; shares, price, commission and date are as
            // before. The lot's change goes from "+2" to "*" with this edit, although the
            // watch-list row keeps its "+2".
            EXPECT_EQ(lot, (std::vector<std::string>{"Kids", "MSFT", "U", "31", "*", "10", "20", "5", "1/2/07"}))
                << c.name << ": the lot keeps what was not changed";
        } else {
            lot.pop_back();  // the date: the control's, today's
            // The three amounts were empty in the dialog and are stored as "0", as on an insert.
            EXPECT_EQ(lot, (std::vector<std::string>{"Kids", "MSFT", "U", "31", "*", "0", "0", "0"})) << c.name;
        }
    }
}

// The portfolio view, focus on the list position.
void ShowPortfolioView(int focused, const char* suffix)
{
    // Built after the lots have been added, because the fill takes what the table holds at that
    // time.
    PortfolioListView = CreatePortfolioListView(MainWindow);
    FillPortfolioListView(PortfolioListView, 0);
    FocusedRow = focused;
    SetText(SelectedRow.ExchangeSuffix, suffix);
}

// Two edits on one device: the first changes a lot whose stock is on the watch list, the second
// gives a lot a symbol that is not.
TEST(StockEntry, EditInThePortfolioView)
{
    Device device;
    WriteSettingFlag(u"Account", 1);
    AddQuote(0, "MSFT", "U", "*", "*");
    AddQuote(1, "IBM", "U", "80", "+1");
    AddLot(0, {"Play", "IBM", "U", "80", "1", "70", "0"});
    // The lot and the MSFT row of the watch list both start without a price, so the one typed in
    // the dialog must reach both.
    AddLot(1, {"Retire", "MSFT", "U", "*", "10", "20", "5", "3/4/05"});
    ShowPortfolioView(1, "USA");
    EditMode = TRUE;
    Script s = device.script();
    s.run([&] {
        EXPECT_EQ(Title(), "Edit");
        EXPECT_EQ(ItemText(IDC_SYMBOL), "MSFT");
        EXPECT_EQ(ItemText(IDC_ACCOUNT), "Retire");
        EXPECT_EQ(ItemText(IDC_NBRSHARES), "10");
        EXPECT_EQ(ItemText(IDC_PRICEPERSHARE), "20");
        EXPECT_EQ(ItemText(IDC_COMMISSION), "5");
        EXPECT_EQ(ItemText(IDC_TXDATE), "3/4/05");
        EXPECT_EQ(ItemText(IDC_LASTPRICE), "*");
        EXPECT_EQ(ComboSelection(IDC_EXCHANGE), "USA Major");
    });
    // A lot never priced cannot be stored until a price is typed.
    s.press(IDOK).set(IDC_LASTPRICE, "25").set(IDC_NBRSHARES, "12").press(IDOK);
    EXPECT_EQ(RunStockEntry(device), IDOK);
    // One box from two OK presses: the first is refused because of the "*" in the last price, the
    // second passes with 25.
    EXPECT_EQ(device.captions(), std::vector<std::string>{"Error: The dollar value must be numeric"});
    EXPECT_EQ(LotFields(1), (std::vector<std::string>{"Retire", "MSFT", "U", "25", "*", "12", "20", "5", "3/4/05"}));
    // The row's price changes from "*" to 25 although the edit was made on the lot.
    EXPECT_EQ(Text(QuoteTable[0].LastPrice), "25") << "the watch list follows the lot";
    EXPECT_EQ(Text(PortfolioTable[0].LastPrice), "80") << "no other lot changes";

    // A lot moved to a symbol the watch list does not hold leaves it alone.
    device.backend->boxes.clear();
    // Moves the focus to the IBM lot. EditMode is still set from the first run.
    ShowPortfolioView(0, "USA");
    s.set(IDC_SYMBOL, "ZZZ").set(IDC_LASTPRICE, "9").press(IDOK);
    EXPECT_EQ(RunStockEntry(device), IDOK);
    EXPECT_EQ(LotFields(0), (std::vector<std::string>{"Play", "ZZZ", "U", "9", "*", "1", "70", "0", "1/2/07"}));
    // An edit does not add a missing symbol as an insert does, nor does it rename the IBM row the
    // lot used to match.
    EXPECT_EQ(QuoteRows(), 2);
    EXPECT_EQ(Text(QuoteTable[1].Symbol), "IBM");
    EXPECT_EQ(Text(QuoteTable[1].LastPrice), "80");
}

// OK without a change stores back what the dialog showed: the edited row,
// the stock's first lot (a second one is not touched) and a stored date
// the control cannot show.
TEST(StockEntry, EditConfirmedUnchangedChangesNothing)
{
    // The change is set on the MSFT row and on both of its lots, so a change that gets reset shows
    // in the comparison.
    struct Case {
        const char* name;
        bool quoteView;
        const char* date;    // of the lot edited
        const char* change;  // of the stock and its lots
    };
    // The date 01/02/07 would come back from the control as 1/2/07, and "*" cannot be shown as a
    // date at all. Both must survive, so the stored text may not simply be replaced by the
    // control's.
    const Case cases[] = {
        {"quote view, a lot with a date", true, "12/1/06", "+2"},
        {"quote view, a lot with a date the control cannot show", true, "*", "+2"},
        {"quote view, a date the control reads in its own way", true, "01/02/07", "*"},
        {"portfolio view, a date the control cannot show", false, "*", "*"},
    };
    for (const Case& c : cases) {
        Device device;
        WriteSettingFlag(u"Account", 1);
        AddQuote(0, "IBM", "U", "80", "+1");
        AddQuote(1, "MSFT", "U", "30", c.change);
        AddLot(0, {"Play", "IBM", "U", "80", "1", "70", "0", "1/2/07", "+1"});
        AddLot(1, {"Retire", "MSFT", "U", "30", "10", "20", "5", c.date, c.change});
        // A second MSFT lot with other values. In the quote view the dialog has to pick the first
        // lot, Retire, and leave this one as it is.
        AddLot(2, {"Kids", "MSFT", "U", "30", "3", "25", "1", "5/6/07", c.change});
        // MSFT stands at position 1 in both views, as watch-list row 1 or as lot 1, so both
        // branches lead to the same lot.
        if (c.quoteView)
            ShowQuoteView(1, "USA");
        else
            ShowPortfolioView(1, "USA");
        // Full copies of both tables, taken after the view is set up and just before the dialog
        // runs.
        std::vector<QuoteRecord> quotes(QuoteTable, QuoteTable + MAX_QUOTES);
        std::vector<PortfolioRecord> lots(PortfolioTable, PortfolioTable + MAX_LOTS);
        EditMode = TRUE;
        Script s = device.script();
        s.run([&] {
            EXPECT_EQ(ItemText(IDC_ACCOUNT), "Retire") << c.name;
            EXPECT_EQ(ItemText(IDC_COMMISSION), "5") << c.name;
        });
        s.press(IDOK);
        EXPECT_EQ(RunStockEntry(device), IDOK) << c.name;
        EXPECT_TRUE(device.backend->boxes.empty()) << c.name;
        // Compares bytes, not texts, over the whole table. Even a rewrite that left other
        // characters behind a terminator would fail, which is stricter than the comparison of the
        // lots below.
        EXPECT_EQ(memcmp(quotes.data(), QuoteTable, sizeof QuoteTable), 0) << c.name << ": the watch list";
        for (int p = 0; p < 3; p++)
            EXPECT_EQ(LotFields(p), (std::vector<std::string>{
                                        Text(lots[p].Account), Text(lots[p].Symbol), Text(lots[p].Exchange),
                                        Text(lots[p].LastPrice), Text(lots[p].Change), Text(lots[p].NbrShares),
                                        Text(lots[p].PricePerShare), Text(lots[p].Commission), Text(lots[p].TxDate)}))
                << c.name << ", lot " << p;
    }
}

// A stored date the control cannot show stays until the user sets one.
TEST(StockEntry, EditStoresADateTheUserChanged)
{
    Device device;
    AddQuote(0, "MSFT", "U", "30");
    // The star is no date, so the control starts with one that does not come from the lot.
    AddLot(0, {"Retire", "MSFT", "U", "30", "10", "20", "5", "*"});
    ShowPortfolioView(0, "USA");
    EditMode = TRUE;
    Script s = device.script();
    // The digits fill month, day and year in turn: 3, 4 and 05 are stored as 3/4/05. This is the
    // counterpart of the unchanged case above, where the stored text stays.
    s.type(IDC_TXDATE, "3405").press(IDOK);
    EXPECT_EQ(RunStockEntry(device), IDOK);
    EXPECT_EQ(Text(PortfolioTable[0].TxDate), "3/4/05");
}

// With no list to take a row from, the dialog opens empty, and OK has nothing to write to.
TEST(StockEntry, EditWithNoRowBehindItStoresNothing)
{
    // The account summary is shown: neither list exists.
    Device device;
    AddQuote(0, "MSFT", "U", "30");
    AddLot(0, {"Retire", "MSFT", "U", "30", "10", "20", "5"});
    EditMode = TRUE;
    // Index 0 is a filled row in both tables, so code that used the focus without a list would
    // change MSFT and be noticed below.
    FocusedRow = 0;
    SetText(SelectedRow.ExchangeSuffix, "USA");
    Script s = device.script();
    s.run([&] {
        EXPECT_EQ(Title(), "Edit");
        EXPECT_EQ(ItemText(IDC_SYMBOL), "");
    });
    s.set(IDC_SYMBOL, "IBM").set(IDC_LASTPRICE, "1").press(IDOK);
    // The script pressed OK, yet the result is IDCANCEL, so the caller is told that nothing was
    // stored.
    EXPECT_EQ(RunStockEntry(device), IDCANCEL);
    EXPECT_EQ(LotFields(0), (std::vector<std::string>{"Retire", "MSFT", "U", "30", "*", "10", "20", "5", "1/2/07"}));
    EXPECT_EQ(Lots(), 1);
    EXPECT_EQ(QuoteRows(), 1);
    EXPECT_EQ(Text(QuoteTable[0].Symbol), "MSFT");
}

// The check works on the caller's buffer and can change it, so the text is compared after the call
// as well as the result and the box.
TEST(StockEntry, ValidateDollarAmount)
{
    Device device;
    // The stored text is what the buffer holds after the call. An empty message means that no box
    // may appear.
    struct Case {
        const char* text;
        bool accepted;
        const char* stored;
        std::string message;
    };
    // Only the empty text is altered, to "0". The limit lies between 999999.99, which passes, and
    // 999999.991, which does not. A comma has a message of its own; a minus, an exponent or a
    // currency sign counts as not numeric.
    const Case cases[] = {
        {"", true, "0", ""},
        {"0", true, "0", ""},
        {"999999.99", true, "999999.99", ""},
        {"1.2.3", true, "1.2.3", ""},  // counts as 1.2, stored as typed
        {" 12", true, " 12", ""},
        {".", true, ".", ""},
        {"1000000", false, "1000000", "Error: Invalid dollar amount entered"},
        {"999999.991", false, "999999.991", "Error: Invalid dollar amount entered"},
        {"1,000", false, "1,000", "Validation Error: The dollar value cannot contain ','"},
        {"-5", false, "-5", "Error: The dollar value must be numeric"},
        {"1e3", false, "1e3", "Error: The dollar value must be numeric"},
        {"$5", false, "$5", "Error: The dollar value must be numeric"},
        {"*", false, "*", "Error: The dollar value must be numeric"},
    };
    for (const Case& c : cases) {
        device.backend->boxes.clear();
        // The longest case, 999999.991, takes 10 characters and the terminator. A case of more
        // than 15 characters would overrun this buffer.
        char16_t text[16] = {};
        wcscpy(text, dev::fromUtf8(c.text).c_str());
        // Comparing with FALSE turns the BOOL into a bool, so that any nonzero result counts as
        // accepted.
        EXPECT_EQ(ValidateDollarAmount(text, MainWindow) != FALSE, c.accepted) << "'" << c.text << "'";
        EXPECT_EQ(Text(text), c.stored) << "'" << c.text << "'";
        std::vector<std::string> expected;
        if (!c.message.empty())
            expected.push_back(c.message);
        EXPECT_EQ(device.captions(), expected) << "'" << c.text << "'";
    }
}

}  // namespace
