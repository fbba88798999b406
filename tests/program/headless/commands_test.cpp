// The command dispatcher of the real program: switching views and their
// check marks, sorting by tapped headers, the row menu and where it opens,
// deleting and entering stocks and which files that rewrites, the
// launchers, the options dialogs and About.
#include "support/driver.h"
#include "support/fixtures.h"
#include "support/device.h"
#include "support/quoted_process.h"

#include "core.h"
#include "services.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace zebtest;

namespace {

// A lot: Account, Symbol, Exchange, LastPrice, Change, NbrShares,
// PricePerShare, Commission, TxDate.
std::u16string Lot(const std::u16string& account, const std::u16string& symbol, const std::u16string& exchange,
                   const std::u16string& shares, const std::u16string& price)
{
    // The last price and change start as "*" and the commission is 0, so what a lot cost is its
    // shares times its price: 100 at 20 is 2000.
    return zebtest::Lot({account, symbol, exchange, u"*", u"*", shares, price, u"0", u"12/1/06"});
}

// A device after its first start, with the given files in place.
struct Device : StartedDevice {
    // Both files end with the unit that Unwritten adds, which written() looks for later. Make the
    // device, and change its settings, before the Zeb that runs on it, so that the program starts
    // with these tables.
    Device(const std::u16string& quotes, const std::u16string& lots)
    {
        writeFile(path(kQuoteFile), Unwritten(quotes));
        writeFile(path(kPortfolioFile), Unwritten(lots));
    }
    std::string file(const char* devicePath) const { return readFile(path(devicePath)); }
    // True once the mark at the end of the file is gone. The mark is "X" in UTF-16LE, the bytes 58
    // 00, and the explicit length 2 keeps the zero byte in the comparison. A file shorter than two
    // bytes, such as an emptied one, counts as written.
    bool written(const char* devicePath) const
    {
        std::string bytes = file(devicePath);
        return bytes.size() < 2 || bytes.substr(bytes.size() - 2) != std::string("X\0", 2);
    }

    // Settings are changed while the program is not running.
    void setFlag(const char16_t* name, int flag) const
    {
        openRegistry();
        WriteSettingFlag(name, flag);
    }
    // Stores the text as it is, so a test can leave a value that is neither "1" nor "0"; a null
    // pointer deletes the value. The byte count includes the closing null: "x" is stored as (1 +
    // 1) * 2 = 4 bytes. The settings key must exist already, and a failed ASSERT here leaves only
    // this helper, not the test that called it.
    void setRaw(const char16_t* name, const std::u16string* text) const
    {
        openRegistry();
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, 0, &key), ERROR_SUCCESS);
        if (text)
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                           DWORD((text->size() + 1) * 2));
        else
            RegDeleteValueW(key, name);
        RegCloseKey(key);
    }
    // The stored text of a settings value, "<missing>" when there is none.
    std::string flag(const char16_t* name) const
    {
        openRegistry();
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, 0, &key) != ERROR_SUCCESS)
            return "<no key>";
        char16_t data[16] = {};
        // One unit of the zeroed buffer is held back, so the query can fill at most 30 of its 32
        // bytes and the text stays terminated even if the stored value has no null of its own. Any
        // failed query reads as "<missing>".
        DWORD size = sizeof(data) - 2;
        DWORD type = 0;
        LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? dev::toUtf8(data) : "<missing>";
    }
    // Each of the settings helpers calls this before it touches the registry, so a test that makes
    // several devices in turn works on the settings of the right one.
    void openRegistry() const { UseDevice(dir.path()); }
};

// Blank lines are kept, because OpenPopup and Checked rely on which line stands next to which; the
// newline at the very end adds no empty entry.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// Counts the lines of the window dump that name the list class. A view switch that left the old
// list behind would give 2. A list inside an open dialog would count too, so close dialogs first.
int ListWindows(Zeb& z)
{
    int n = 0;
    for (const std::string& line : Lines(z.windows()))
        if (line.find("SysListView32") != std::string::npos)
            n++;
    return n;
}

// Which view the list with id 2 is, by its first headers.
std::string ViewOf(Zeb& z)
{
    // The order of these tests matters. The summary and the portfolio can both begin with
    // "Account", so the summary is told by its second header. The portfolio without its account
    // column begins with "Symbol" as the quotes do, so "Ex" is looked for before that; the match
    // is on the whole header, and the quotes' "Exch" does not count.
    std::vector<std::string> h = z.list().headers();
    if (h.size() >= 2 && h[0] == "Account" && h[1] == "Curr Value")
        return "summary";
    if (std::find(h.begin(), h.end(), "Ex") != h.end())
        return "portfolio";
    if (!h.empty() && h[0] == "Symbol")
        return "quotes";
    return "?";
}

// The open popup's items ("-" for a separator) with their check marks,
// and its screen cell; no items when no popup is open.
struct PopupItem {
    std::string text;
    bool checked = false;
};
struct Popup {
    std::vector<PopupItem> items;
    int col = -1, row = -1;
};
// Reads the window dump by the position of its lines: the line before "= popup" gives the window's
// place, and the lines after it are items for as long as they contain "= ". All popups in the dump
// would go into the same list, so have only one open.
Popup OpenPopup(Zeb& z)
{
    Popup p;
    std::vector<std::string> lines = Lines(z.windows());
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].find("= popup") == std::string::npos)
            continue;
        size_t at = lines[i - 1].find(" at=");
        if (at != std::string::npos)
            std::sscanf(lines[i - 1].c_str() + at, " at=%d,%d", &p.col, &p.row);
        for (size_t j = i + 1; j < lines.size(); j++) {
            size_t eq = lines[j].find("= ");
            if (eq == std::string::npos)
                break;
            std::string item = lines[j].substr(eq + 2);
            if (item.size() < 2)
                break;
            PopupItem it;
            // Two characters stand before an item's text, and the second is "*" when the item is
            // checked. The text ends at a tab, which leaves out a shortcut shown after it: with
            // the tab at position 8 the text is 8 - 2 = 6 characters long.
            it.checked = item[1] == '*';
            it.text = item.substr(2, item.find('\t') == std::string::npos ? std::string::npos : item.find('\t') - 2);
            p.items.push_back(it);
        }
    }
    return p;
}

// The checked items of the View popup.
std::vector<std::string> ViewChecks(Zeb& z)
{
    // The popup has to be open while its items are read. The two Escs then back out of the popup
    // and the menu bar, so that the keys a test sends next reach the list again.
    z.key("F10 Enter");
    std::vector<std::string> checked;
    for (const PopupItem& it : OpenPopup(z).items)
        if (it.checked)
            checked.push_back(it.text);
    z.key("Esc Esc");
    return checked;
}

// Chooses an item of the open popup by its text.
void Choose(Zeb& z, const std::string& text)
{
    // Separators are left out of the count because Down steps over them. The third selectable item
    // is reached with "Home Down Down Enter", however many separators lie between. A text that is
    // not in the menu fails the test and sends no keys, which leaves the popup open.
    Popup p = OpenPopup(z);
    std::vector<std::string> selectable;
    for (const PopupItem& it : p.items)
        if (it.text != "-")
            selectable.push_back(it.text);
    auto found = std::find(selectable.begin(), selectable.end(), text);
    ASSERT_NE(found, selectable.end()) << text;
    std::string keys = "Home";
    for (auto it = selectable.begin(); it != found; ++it)
        keys += " Down";
    z.key(keys + " Enter");
}

// Taps row r of the shown list from the keyboard and chooses a row menu
// item.
void RowCommand(Zeb& z, int row, const std::string& item)
{
    // The row is counted from 0 in the order shown on the screen, not in the table, so after a
    // sort the same number can mean another stock. Row 1 is "Home Down Enter", which opens the row
    // menu. If the item brings up a message box, queue its answer before this call.
    std::string keys = "Home";
    for (int i = 0; i < row; i++)
        keys += " Down";
    z.key(keys + " Enter");
    Choose(z, item);
}

// Taps header number `column` of the shown list from the keyboard.
void TapHeader(Zeb& z, int column, int times = 1)
{
    // F2 moves to the headers, each Right goes one header on, each Enter is one tap, and Esc
    // returns to the rows. The number counts only the columns that are shown, so hiding one moves
    // those after it down by one.
    std::string keys = "F2";
    for (int i = 0; i < column; i++)
        keys += " Right";
    for (int i = 0; i < times; i++)
        keys += " Enter";
    z.key(keys + " Esc");
}

// The cells come in the order of the rows on the screen, so comparing the result with a list of
// values checks the sort as well.
std::vector<std::string> Column(const ListSnapshot& list, const std::string& header)
{
    std::vector<std::string> out;
    for (size_t r = 0; r < list.rows.size(); r++)
        out.push_back(list.cell(int(r), header));
    return out;
}

// Keeps the events that begin with "launch|" and cuts off those 7 characters. Tests compare the
// whole vector, so one launch too many fails just as a missing one does.
std::vector<std::string> Launches(Zeb& z)
{
    std::vector<std::string> out;
    for (const std::string& e : z.events())
        if (e.rfind("launch|", 0) == 0)
            out.push_back(e.substr(7));
    return out;
}

// Both quotes belong to the search text: without them "Insert" would also be found in "Speed
// Insert". The title must match to the last character, trailing spaces included.
bool DialogOpen(Zeb& z, const std::string& title)
{
    return z.windows().find("text=\"" + title + "\"") != std::string::npos;
}

// The check state of a dialog control, from its description line.
int Checked(Zeb& z, int id)
{
    // The spaces around the id keep a short id from matching the start of a longer one. The state
    // stands on the line after the control's own; a match without a check state there is passed
    // over, and -1 means that no such checkbox was found.
    std::vector<std::string> lines = Lines(z.windows());
    for (size_t i = 0; i + 1 < lines.size(); i++)
        if (lines[i].find(" id=" + std::to_string(id) + " ") != std::string::npos) {
            if (lines[i + 1].find("check 1") != std::string::npos)
                return 1;
            if (lines[i + 1].find("check 0") != std::string::npos)
                return 0;
        }
    return -1;
}

// Neither the symbols nor the prices are in order here, so a sort in either direction shows. The
// prices also tell numbers from text: descending as numbers they are 30, 12, 5, but as text they
// would be 5, 30, 12.
const std::u16string kThreeQuotes = Quote(u"MSFT", u"U", u"30") + Quote(u"RY", u"T", u"5") + Quote(u"IBM", u"U", u"12");
// One lot to an account, in the same order of symbols as the quotes, so each view has three rows
// and row 1 is about RY in all of them. At the prices above, B is worth 100 * 30 = 3000 and cost
// 2000, A is worth 50 and cost 40, and C is worth 600 and cost 1000.
const std::u16string kThreeLots = Lot(u"B", u"MSFT", u"U", u"100", u"20") + Lot(u"A", u"RY", u"T", u"10", u"4") +
                                  Lot(u"C", u"IBM", u"U", u"50", u"20");

TEST(Views, SwitchingKeepsOneListAndOneCheckMark)
{
    Device device(kThreeQuotes, kThreeLots);
    Zeb z(device.options());
    ASSERT_EQ(ViewOf(z), "quotes");
    EXPECT_EQ(ViewChecks(z), std::vector<std::string>{"Quotes"});
    struct Step {
        int command;
        const char* view;
        const char* check;
    };
    // The summary and the portfolio are each chosen twice in a row: choosing the view already
    // shown must not add a second list or a second check mark either.
    const Step steps[] = {
        {40029, "portfolio", "Portfolio"},     {40028, "quotes", "Quotes"},       {40045, "summary", "Account Summary"},
        {40045, "summary", "Account Summary"}, {40029, "portfolio", "Portfolio"}, {40029, "portfolio", "Portfolio"},
        {40028, "quotes", "Quotes"},
    };
    for (const Step& s : steps) {
        z.command(s.command);
        EXPECT_EQ(ListWindows(z), 1) << s.command;
        EXPECT_EQ(ViewOf(z), s.view) << s.command;
        EXPECT_EQ(ViewChecks(z), std::vector<std::string>{s.check}) << s.command;
        EXPECT_EQ(z.list().rows.size(), 3u) << s.command;
    }
    Quit(z);
}

TEST(Views, ChoosingTheShownViewDropsItsSort)
{
    Device device(kThreeQuotes, kThreeLots);
    Zeb z(device.options());
    // The first tap sorts downwards, which gives RY, MSFT, IBM. That differs from the table's
    // MSFT, RY, IBM, so the return to table order after the command can be seen.
    TapHeader(z, 0);
    ASSERT_EQ(Column(z.list(), "Symbol"), (std::vector<std::string>{"RY", "MSFT", "IBM"}));
    z.command(40028);
    EXPECT_EQ(Column(z.list(), "Symbol"), (std::vector<std::string>{"MSFT", "RY", "IBM"}));
    Quit(z);
}

TEST(Sorting, EachTapOfAHeaderTurnsTheOrder)
{
    // Three taps are needed: the second shows that the order turns, and the third that it turns
    // back rather than staying ascending.
    Device device(kThreeQuotes, kThreeLots);
    Zeb z(device.options());
    // Column 2 is "Last $": 30, 5, 12.
    ASSERT_EQ(z.list().headers()[2], "Last $");
    const std::vector<std::string> descending = {"30", "12", "5"};
    const std::vector<std::string> ascending = {"5", "12", "30"};
    TapHeader(z, 2);
    EXPECT_EQ(Column(z.list(), "Last $"), descending);
    TapHeader(z, 2);
    EXPECT_EQ(Column(z.list(), "Last $"), ascending);
    TapHeader(z, 2);
    EXPECT_EQ(Column(z.list(), "Last $"), descending);
    // Rows keep their table index through every sort.
    ListSnapshot list = z.list();
    // The last column, "i", holds the table index as text and must agree with the row's own
    // parameter. In the final order 30, 12, 5 the middle row is IBM, which still carries index 2.
    for (const ListRow& row : list.rows)
        EXPECT_EQ(row.cells.back(), std::to_string(row.param));
    Quit(z);
}

TEST(Sorting, DirectionsAreSharedByColumnNumberAcrossViews)
{
    Device device(kThreeQuotes, kThreeLots);
    // Without the account column the portfolio's column 2 is "Last $" too.
    device.setFlag(u"Account", 0);
    Zeb z(device.options());
    TapHeader(z, 2);
    EXPECT_EQ(Column(z.list(), "Last $"), (std::vector<std::string>{"30", "12", "5"}));

    z.command(40029);
    ASSERT_EQ(z.list().headers()[2], "Last $");
    // This is the portfolio's first sort, yet it ascends: the tap in the quotes already used up
    // the descending turn of column 2. A direction kept for each view would give 30, 12, 5 here.
    TapHeader(z, 2);
    EXPECT_EQ(Column(z.list(), "Last $"), (std::vector<std::string>{"5", "12", "30"}));

    // The summary sorts with its own comparator: current values A 50,
    // B 3000, C 600. Its column 1 was never tapped, so it descends.
    z.command(40045);
    ASSERT_EQ(z.list().headers()[1], "Curr Value");
    TapHeader(z, 1);
    EXPECT_EQ(Column(z.list(), "Account"), (std::vector<std::string>{"B", "C", "A"}));
    // Column 2 ("Gain/Loss": A 10, B 1000, C -400) was left ascending by
    // the portfolio's tap, so this one descends.
    TapHeader(z, 2);
    // The sign of the loss counts: by size alone, C with 400 would come before A with 10.
    EXPECT_EQ(Column(z.list(), "Account"), (std::vector<std::string>{"B", "A", "C"}));
    Quit(z);
}

TEST(RowMenu, OpensAtTheTapOrBelowTheFocusedRow)
{
    Device device(kThreeQuotes, kThreeLots);
    Zeb z(device.options());
    // From the keyboard there is no tap position: x 100 and 13 pixels per
    // row below the top of the main window's client area.
    z.key("Home Down Down Enter");
    Popup keyed = OpenPopup(z);
    ASSERT_FALSE(keyed.items.empty());
    // "Speed Insert" as the first item shows that this is the row menu and not one of the menu
    // bar's popups.
    EXPECT_EQ(keyed.items[0].text, "Speed Insert");
    std::vector<std::string> lines = Lines(z.windows());
    int mainCol = -1, mainRow = -1;
    // Only a line that begins with the name is taken. If none does, mainRow stays -1 and the check
    // below stops the test before the place is worked out from it.
    for (const std::string& line : lines)
        if (line.rfind("ZEB ", 0) == 0 || line.rfind("Zeb ", 0) == 0)
            std::sscanf(line.c_str() + line.find(" at="), " at=%d,%d", &mainCol, &mainRow);
    ASSERT_GE(mainRow, 0);
    // A cell is 6 pixels wide and the division drops the rest, so with the main window at column 0
    // the popup belongs at column 16.
    EXPECT_EQ(keyed.col, mainCol + 100 / 6);
    EXPECT_EQ(keyed.row, mainRow + 2);
    // The first popup is closed, and checked to be closed, so that the place read next can only
    // come from the tap.
    z.key("Esc");
    EXPECT_TRUE(OpenPopup(z).items.empty());

    // A tap opens it where the tap was: the third row is on screen row 4.
    z.tap(3, 4);
    Popup tapped = OpenPopup(z);
    EXPECT_EQ(tapped.col, 3);
    EXPECT_EQ(tapped.row, 4);
    z.key("Esc");
    Quit(z);
}

TEST(Launchers, ChartAndNewsOfThePickedRow)
{
    struct Case {
        const char* name;
        const char* view;            // "quotes" or "portfolio"
        const char16_t* hiddenFlag;  // a column switched off, or null
        int row;
        const char* item;
        const char* address;
    };
    // A suffix is added after a dot: code "T" makes RY into RY.TO, while MSFT on the home exchange
    // stays bare. Hiding a column shifts the ones after it, so the layouts with "Exchange" or
    // "Account" switched off must still lead to RY.TO and not to the text of a neighbouring
    // column.
    const Case cases[] = {
        {"home exchange, no suffix", "quotes", nullptr, 0, "Chart",
         "iexplore.exe http://portal.zeb.test/raw?dp=page&pg=finance/quote_chart&s=MSFT"},
        {"Canada TSE", "quotes", nullptr, 1, "News Headlines",
         "iexplore.exe http://portal.zeb.test/raw?dp=news&tn=_RY.TO"},
        {"exchange column hidden", "quotes", u"Exchange", 1, "Chart",
         "iexplore.exe http://portal.zeb.test/raw?dp=page&pg=finance/quote_chart&s=RY.TO"},
        {"portfolio with account", "portfolio", nullptr, 1, "News Headlines",
         "iexplore.exe http://portal.zeb.test/raw?dp=news&tn=_RY.TO"},
        {"portfolio without account", "portfolio", u"Account", 1, "Chart",
         "iexplore.exe http://portal.zeb.test/raw?dp=page&pg=finance/quote_chart&s=RY.TO"},
    };
    for (const Case& c : cases) {
        Device device(kThreeQuotes, kThreeLots);
        if (c.hiddenFlag)
            device.setFlag(c.hiddenFlag, 0);
        Zeb z(device.options());
        if (std::string(c.view) == "portfolio")
            z.command(40029);
        RowCommand(z, c.row, c.item);
        EXPECT_EQ(Launches(z), std::vector<std::string>{c.address}) << c.name;
        EXPECT_TRUE(z.boxes().empty()) << c.name;
        Quit(z);
    }
}

TEST(Launchers, ToolsChartWantsAPickedRowAndKeepsItAfterwards)
{
    Device device(kThreeQuotes, kThreeLots);
    Zeb z(device.options());
    // No row has been picked since the start, so both commands must answer with the message and
    // launch nothing.
    z.command(40059);
    z.command(40058);
    std::vector<MessageBoxRecord> boxes = z.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const MessageBoxRecord& b : boxes) {
        EXPECT_EQ(b.caption, "Information");
        EXPECT_EQ(b.text, "Please select a row first");
        EXPECT_EQ(b.type, "ok");
    }
    EXPECT_TRUE(Launches(z).empty());

    // The picked row is deleted; the Tools menu still charts it, also in
    // another view.
    z.answer({"ok"});
    // Opening the menu on row 1 is what picks RY. Neither chart nor news was chosen there, so the
    // launch below shows that the pick alone is remembered, past the deletion and the change of
    // view.
    RowCommand(z, 1, "Delete");
    ASSERT_EQ(Column(z.list(), "Symbol"), (std::vector<std::string>{"MSFT", "IBM"}));
    z.command(40029);
    z.command(40059);
    EXPECT_EQ(Launches(z), std::vector<std::string>{
                               "iexplore.exe http://portal.zeb.test/raw?dp=page&pg=finance/quote_chart&s=RY.TO"});
    Quit(z);
}

TEST(Launchers, ARowWithoutAnExchangeLeavesNoOldSuffixBehind)
{
    // With the exchange column hidden the suffix comes from the row's code;
    // "?" is no exchange's code.
    Device device(Quote(u"RY", u"T") + Quote(u"ODD", u"?"), u"");
    device.setFlag(u"Exchange", 0);
    Zeb z(device.options());
    // RY goes first so that there is an old "TO" to carry over. The second row must then end in
    // the message; a launch for ODD.TO would mean that the suffix of the row before was still in
    // use.
    RowCommand(z, 0, "Chart");
    RowCommand(z, 1, "Chart");
    EXPECT_EQ(Launches(z), std::vector<std::string>{
                               "iexplore.exe http://portal.zeb.test/raw?dp=page&pg=finance/quote_chart&s=RY.TO"});
    std::vector<MessageBoxRecord> boxes = z.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please select a row first");
    Quit(z);
}

TEST(Launchers, FixedPagesNeedNoRow)
{
    Zeb z;
    z.command(40060);
    z.command(40057);
    z.command(40042);
    z.command(40044);
    z.command(40055);
    // The launches come in the order of the commands above. The first and the last command, 40060
    // and 40055, lead to the same page, so that address is expected twice.
    EXPECT_EQ(Launches(z), (std::vector<std::string>{
                               "iexplore.exe http://portal.zeb.test/raw?dp=quote&act=3",
                               "iexplore.exe http://portal.zeb.test/raw?dp=symsearch&action=home",
                               "peghelp.exe file:zeb.htm#Main_Contents",
                               "iexplore.exe www.tandleworks.zeb.test/pdapage.htm",
                               "iexplore.exe http://portal.zeb.test/raw?dp=quote&act=3",
                           }));
    EXPECT_TRUE(z.boxes().empty());
    Quit(z);
    // Every program was found, the help file included.
    EXPECT_EQ(z.stderrText().find("cannot start"), std::string::npos) << z.stderrText();
}

TEST(Launchers, HelpFileLinksLeadSomewhere)
{
    std::string help = readFile(sourceDir() + "/docs/zeb.htm");
    // The help command opens the file at this anchor, so it has to exist even if no link inside
    // the file points to it.
    ASSERT_NE(help.find("id=\"Main_Contents\""), std::string::npos);
    for (size_t at = help.find("href=\"#"); at != std::string::npos; at = help.find("href=\"#", at + 1)) {
        // The text href="# is 7 characters long, so this is the first character of the anchor's
        // name, which runs to the closing quote.
        size_t start = at + 7;
        std::string anchor = help.substr(start, help.find('"', start) - start);
        EXPECT_NE(help.find("id=\"" + anchor + "\""), std::string::npos) << anchor;
    }
}

TEST(Delete, RewritesOnlyTheFileOfTheShownView)
{
    struct Case {
        const char* name;
        int view;  // command that shows it
        std::vector<std::string> answers;
        bool asked;
        bool quotesWritten, lotsWritten;
        std::vector<std::string> symbols;  // of the list afterwards
    };
    // Row 1 is deleted in each case. In the quotes and the portfolio that is RY, and only the file
    // behind the shown view may lose its mark. In the summary row 1 is account A: nothing is
    // asked, the queued answer is not used, and the empty symbol list tells the check below to
    // compare accounts instead.
    const Case cases[] = {
        {"quotes, confirmed", 40028, {"ok"}, true, true, false, {"MSFT", "IBM"}},
        {"quotes, cancelled", 40028, {"cancel"}, true, false, false, {"MSFT", "RY", "IBM"}},
        {"portfolio, confirmed", 40029, {"ok"}, true, false, true, {"MSFT", "IBM"}},
        {"portfolio, cancelled", 40029, {"cancel"}, true, false, false, {"MSFT", "RY", "IBM"}},
        {"summary", 40045, {"ok"}, false, false, false, {}},
    };
    for (const Case& c : cases) {
        Device device(kThreeQuotes, kThreeLots);
        Zeb z(device.options());
        z.command(c.view);
        z.answer(c.answers);
        RowCommand(z, 1, "Delete");
        std::vector<MessageBoxRecord> boxes = z.boxes();
        // An ASSERT, because boxes[0] is read next and must exist when a question was expected.
        ASSERT_EQ(boxes.size(), c.asked ? 1u : 0u) << c.name;
        if (c.asked) {
            EXPECT_EQ(boxes[0].caption, "Information") << c.name;
            EXPECT_EQ(boxes[0].text, "Delete the selected row?") << c.name;
            EXPECT_EQ(boxes[0].type, "okcancel") << c.name;
        }
        EXPECT_EQ(device.written(kQuoteFile), c.quotesWritten) << c.name;
        EXPECT_EQ(device.written(kPortfolioFile), c.lotsWritten) << c.name;
        EXPECT_EQ(ListWindows(z), 1) << c.name;
        if (!c.symbols.empty())
            EXPECT_EQ(Column(z.list(), "Symbol"), c.symbols) << c.name;
        else
            EXPECT_EQ(Column(z.list(), "Account"), (std::vector<std::string>{"B", "A", "C"})) << c.name;
        Quit(z);
    }
}

TEST(Delete, TakesTheRowTappedInTheSortedList)
{
    Device device(kThreeQuotes, kThreeLots);
    Zeb z(device.options());
    TapHeader(z, 0);  // RY, MSFT, IBM
    z.answer({"ok"});
    // In the sorted list row 1 is MSFT, whose table index is 0. Deleting by the position on the
    // screen would take table row 1, RY, and leave MSFT and IBM.
    RowCommand(z, 1, "Delete");
    EXPECT_EQ(Column(z.list(), "Symbol"), (std::vector<std::string>{"RY", "IBM"}));
    // The saved file is checked too, so that the list and the file agree on which stock went.
    EXPECT_EQ(fromUtf16le(device.file(kQuoteFile)).find("MSFT"), std::string::npos);
    Quit(z);
}

TEST(ToolsEdit, OnlyPointsToTheRowMenu)
{
    Device device(kThreeQuotes, kThreeLots);
    Zeb z(device.options());
    // The command has to end at the message: the checks below see that no entry dialog is open
    // afterwards and that both files still carry their mark.
    z.command(40049);
    std::vector<MessageBoxRecord> boxes = z.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Information");
    EXPECT_EQ(boxes[0].text, "Please select a row and use the pop menu option.");
    EXPECT_EQ(boxes[0].type, "ok");
    EXPECT_FALSE(DialogOpen(z, "Edit"));
    EXPECT_FALSE(DialogOpen(z, "Insert"));
    EXPECT_FALSE(device.written(kQuoteFile));
    EXPECT_FALSE(device.written(kPortfolioFile));
    Quit(z);
}

TEST(StockEntry, RowMenuEditThenToolsInsertOpensInInsertMode)
{
    Device device(kThreeQuotes, kThreeLots);
    Zeb z(device.options());
    // The edit comes first and is cancelled on purpose. A mode left over from it would open the
    // next dialog as "Edit" instead of "Insert".
    RowCommand(z, 0, "Edit");
    EXPECT_TRUE(DialogOpen(z, "Edit"));
    z.key("Esc");
    EXPECT_FALSE(DialogOpen(z, "Edit"));
    z.command(40047);
    EXPECT_TRUE(DialogOpen(z, "Insert"));
    z.key("Esc");
    // Cancelled entries write nothing.
    EXPECT_FALSE(device.written(kQuoteFile));
    EXPECT_FALSE(device.written(kPortfolioFile));
    Quit(z);
}

TEST(StockEntry, ConfirmedEntryRewritesBothFilesAndRebuildsTheShownView)
{
    struct Case {
        const char* name;
        int view;
        int command;
    };
    // The numbers 40020 and 40063 stand for the row menu's items and are reached through that menu
    // below; the other commands are sent to the program directly.
    const Case cases[] = {
        {"insert in the quotes", 40028, 40047},        {"insert in the portfolio", 40029, 40020},
        {"insert in the summary", 40045, 40047},       {"speed insert in the portfolio", 40029, 40062},
        {"speed insert in the summary", 40045, 40063},
    };
    for (const Case& c : cases) {
        Device device(kThreeQuotes, kThreeLots);
        Zeb z(device.options());
        z.command(c.view);
        std::string before = ViewOf(z);
        size_t rows = z.list().rows.size();
        if (c.command == 40020 || c.command == 40063) {
            // The row menu's commands.
            RowCommand(z, 0, c.command == 40020 ? "Insert" : "Speed Insert");
        } else {
            z.command(c.command);
        }
        ASSERT_TRUE(DialogOpen(z, c.command == 40062 || c.command == 40063 ? "Speed Insert" : "Insert")) << c.name;
        // The symbol edit has the focus in both dialogs.
        z.type(c.command == 40062 || c.command == 40063 ? "NEW,NEWER" : "NEW");
        if (c.command == 40047 || c.command == 40020) {
            // Account: after the symbol, exchange, shares, price,
            // commission and date fields. Its edit keeps Enter, so the
            // focus moves on before OK.
            z.key("Tab Tab Tab Tab Tab Tab");
            // None of the lots uses account Z, so the new lot also adds a row to the summary.
            z.type("Z");
            z.key("Tab");
        }
        z.key("Enter");
        EXPECT_FALSE(DialogOpen(z, "Insert")) << c.name;
        EXPECT_FALSE(DialogOpen(z, "Speed Insert")) << c.name;
        EXPECT_TRUE(device.written(kQuoteFile)) << c.name;
        EXPECT_TRUE(device.written(kPortfolioFile)) << c.name;
        // The new stock is saved with the exchange code "U", though no exchange was entered. The
        // comma after NEW matters: a line for NEWER alone would not match.
        EXPECT_NE(fromUtf16le(device.file(kQuoteFile)).find("NEW,U,"), std::string::npos) << c.name;
        EXPECT_EQ(ListWindows(z), 1) << c.name;
        EXPECT_EQ(ViewOf(z), before) << c.name;
        bool speed = c.command == 40062 || c.command == 40063;
        // Insert adds one stock and one lot, so each view grows from 3 rows to 4. Speed insert
        // adds two stocks but no lot, so only the quotes would grow; the portfolio and the summary
        // stay at 3 rows, although both files are rewritten.
        size_t added = before == "quotes" ? (speed ? 2 : 1) : before == "portfolio" ? (speed ? 0 : 1) : (speed ? 0 : 1);
        EXPECT_EQ(z.list().rows.size(), rows + added) << c.name;
        Quit(z);
    }
}

// A summary row stands for an account and not for one stock, so Edit must leave the view, the list
// and both files as they were.
TEST(StockEntry, RowMenuEditInTheSummaryOpensNothing)
{
    Device device(kThreeQuotes, kThreeLots);
    Zeb z(device.options());
    z.command(40045);
    RowCommand(z, 1, "Edit");
    EXPECT_FALSE(DialogOpen(z, "Edit"));
    EXPECT_FALSE(DialogOpen(z, "Insert"));
    EXPECT_EQ(ListWindows(z), 1);
    EXPECT_EQ(ViewOf(z), "summary");
    EXPECT_FALSE(device.written(kQuoteFile));
    EXPECT_FALSE(device.written(kPortfolioFile));
    Quit(z);
}

// Ties a checkbox to the settings value it shows and stores. The order of the rows in the two
// tables counts as well: it is the order in which Apply is expected to add values that do not
// exist yet.
struct OptionBox {
    int id;
    const char16_t* setting;
};
const OptionBox kQuoteBoxes[] = {
    {1001, u"Exchange"},  {1006, u"LastPrice"},   {1007, u"Change"},  {1008, u"PctChange"},   {1009, u"Volume"},
    {1002, u"PrevClose"}, {1003, u"EPS"},         {1004, u"PER"},     {1005, u"LastTrdDate"}, {1012, u"HighPrice"},
    {1013, u"LowPrice"},  {1014, u"YearHigh"},    {1015, u"YearLow"}, {1017, u"CoName"},      {1016, u"SharesOut"},
    {1020, u"MarketCap"}, {1010, u"LastTrdTime"},
};
// The eleven boxes of the portfolio dialog. The exchange column is missing here because it has no
// box; PortExchange must keep its value when these are applied.
const OptionBox kPortfolioBoxes[] = {
    {1060, u"Account"},       {1055, u"PortLastPrice"}, {1051, u"PortChange"}, {1046, u"NbrShares"},
    {1030, u"PricePerShare"}, {1031, u"Commission"},    {1048, u"TotalCost"},  {1049, u"CurrentValue"},
    {1052, u"PctReturn"},     {1054, u"TxDate"},        {1057, u"GainLoss"},
};

// Unticks every ticked checkbox of the open dialog with Tab and Space; the
// boxes are the dialog's first tab stops, in template order.
template <size_t N>
void UntickAll(Zeb& z, const OptionBox (&boxes)[N], const std::vector<int>& order)
{
    // All states are read before a key is sent, and the keys then go out in one run. A ticked box
    // gets "Space Tab", an unticked one only "Tab", since a Space would tick it. The last Tab
    // leaves the focus on Apply, the stop after the boxes, so the caller's Enter applies the
    // dialog.
    std::string keys;
    for (int id : order)
        keys += std::string(Checked(z, id) == 1 ? "Space " : "") + "Tab ";
    z.key(keys);
    for (const OptionBox& b : boxes)
        ASSERT_EQ(Checked(z, b.id), 0) << b.id;
}

// The ids in the order Tab visits them, beginning with the box that has the focus when the dialog
// opens. A wrong order would send a Space to the wrong box.
const std::vector<int> kQuoteTabOrder = {1001, 1006, 1007, 1008, 1009, 1002, 1003, 1004, 1005,
                                         1012, 1013, 1014, 1015, 1017, 1016, 1020, 1010};
const std::vector<int> kPortfolioTabOrder = {1060, 1055, 1051, 1046, 1030, 1031, 1048, 1049, 1052, 1054, 1057};

TEST(QuoteOptions, OpenShowsTheStoredFlags)
{
    Device device(kThreeQuotes, kThreeLots);
    const std::u16string other = u"x";
    const std::u16string one = u"1";
    // Four kinds of stored value are set up: "0", missing, some other text, and "1". Only "1" may
    // show as ticked, so three boxes are expected to be empty and the rest ticked.
    device.setFlag(u"Change", 0);
    device.setRaw(u"EPS", nullptr);    // missing
    device.setRaw(u"Volume", &other);  // not "1"
    device.setRaw(u"PctChange", &one);
    Zeb z(device.options());
    z.command(40006);
    ASSERT_TRUE(DialogOpen(z, "Quote Options"));
    for (const OptionBox& b : kQuoteBoxes) {
        std::u16string name = b.setting;
        int expected = name == u"Change" || name == u"EPS" || name == u"Volume" ? 0 : 1;
        EXPECT_EQ(Checked(z, b.id), expected) << dev::toUtf8(name);
    }
    // The 17 boxes come first and Apply after them, so 18 Tabs from the first box reach Cancel.
    z.key("Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Space");  // Cancel
    EXPECT_FALSE(DialogOpen(z, "Quote Options"));
    // Cancel wrote nothing: the odd values are still there.
    EXPECT_EQ(device.flag(u"EPS"), "<missing>");
    EXPECT_EQ(device.flag(u"Volume"), "x");
    Quit(z);
}

TEST(QuoteOptions, ApplyStoresEveryBoxAndRebuildsTheQuoteView)
{
    Device device(kThreeQuotes, kThreeLots);
    const std::u16string other = u"x";
    device.setRaw(u"EPS", nullptr);
    device.setRaw(u"Volume", &other);
    Zeb z(device.options());
    // Sorting first makes the rebuild visible: after Apply the rows must be back in table order.
    TapHeader(z, 0);
    ASSERT_EQ(Column(z.list(), "Symbol"), (std::vector<std::string>{"RY", "MSFT", "IBM"}));

    // Apply without changes writes all 17 values, each as "1" or "0".
    z.command(40006);
    // From the first box S-Tab wraps round to Cancel, the last stop, and the second one reaches
    // Apply.
    z.key("S-Tab S-Tab Enter");  // Apply, the tab stop before Cancel
    EXPECT_FALSE(DialogOpen(z, "Quote Options"));
    for (const OptionBox& b : kQuoteBoxes) {
        std::u16string name = b.setting;
        // Apply stores what the boxes show and not what was there before, so the missing value and
        // the "x" both become "0".
        EXPECT_EQ(device.flag(b.setting), name == u"EPS" || name == u"Volume" ? "0" : "1") << dev::toUtf8(name);
    }
    // Rebuilt: the new columns, in table order again.
    ListSnapshot list = z.list();
    EXPECT_EQ(list.columnIndex("EPS"), -1);
    EXPECT_EQ(list.columnIndex("Volume"), -1);
    EXPECT_NE(list.columnIndex("Prev Close"), -1);
    EXPECT_EQ(Column(list, "Symbol"), (std::vector<std::string>{"MSFT", "RY", "IBM"}));

    z.command(40006);
    UntickAll(z, kQuoteBoxes, kQuoteTabOrder);
    z.key("Enter");
    // "Symbol" and the index column "i" have no box, so they are what remains when every box is
    // off.
    EXPECT_EQ(z.list().headers(), (std::vector<std::string>{"Symbol", "i"}));
    for (const OptionBox& b : kQuoteBoxes)
        EXPECT_EQ(device.flag(b.setting), "0") << dev::toUtf8(b.setting);
    Quit(z);
}

// On a device that never wrote its column defaults, Apply adds the values
// in the order of the dialog's boxes.
TEST(QuoteOptions, ApplyAddsMissingValuesInTheOrderOfTheBoxes)
{
    // A bare directory is used here because a StartedDevice has run once and already holds the
    // values whose order is to be seen.
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/ZebData");
    writeFile(dir.path() + kQuoteFile, utf16le(u"\uFEFF" + kThreeQuotes));
    writeFile(dir.path() + kPortfolioFile, utf16le(u"\uFEFF" + kThreeLots));
    Options o;
    o.deviceDir = dir.path();
    Zeb z(o);
    z.command(40006);
    z.key("S-Tab S-Tab Enter");
    EXPECT_FALSE(DialogOpen(z, "Quote Options"));
    z.command(40040);
    z.key("S-Tab S-Tab Enter");
    EXPECT_FALSE(DialogOpen(z, "Portfolio Options"));
    // The program ends before the settings file is read, so what it stored is on disk by then.
    Quit(z);
    std::vector<std::string> expected;
    for (const OptionBox& b : kQuoteBoxes)
        expected.push_back(dev::toUtf8(b.setting));
    for (const OptionBox& b : kPortfolioBoxes)
        expected.push_back(dev::toUtf8(b.setting));
    std::vector<std::string> names;
    std::string hive = readHive(dir.path());
    // A value's line begins with its quoted name, so a newline followed by a quote marks each one.
    // The name starts two characters on, and the search goes on from its closing quote. The 17
    // quote names must be followed by the 11 portfolio names, with no other value among them.
    for (size_t at = 0; (at = hive.find("\n\"", at)) != std::string::npos;) {
        size_t end = hive.find('"', at + 2);
        names.push_back(hive.substr(at + 2, end - at - 2));
        at = end;
    }
    EXPECT_EQ(names, expected) << hive;
}

TEST(QuoteOptions, EnterLeavesTheDialogOpenAndEscOrCancelWritesNothing)
{
    Device device(kThreeQuotes, kThreeLots);
    Zeb z(device.options());
    // IDOK (Enter on a box: Apply is no default button) is no command of
    // this dialog; Esc is its Cancel button, as is Cancel itself, the last
    // tab stop before the first box.
    for (const char* cancel : {"Esc", "S-Tab Space"}) {
        z.command(40006);
        z.key("Space");  // unticks "Exchange"
        z.key("Enter");
        EXPECT_TRUE(DialogOpen(z, "Quote Options")) << cancel;
        z.key(cancel);
        EXPECT_FALSE(DialogOpen(z, "Quote Options")) << cancel;
        EXPECT_EQ(device.flag(u"Exchange"), "1") << cancel;
        EXPECT_EQ(z.list().headers()[1], "Exch") << cancel;
    }
    Quit(z);
}

TEST(QuoteOptions, AppliedInAnotherViewShowsWhenTheQuotesAreNextShown)
{
    Device device(kThreeQuotes, kThreeLots);
    Zeb z(device.options());
    z.command(40029);
    z.command(40006);
    // The focus starts on the "Exchange" box, the first stop; going back from it passes Cancel and
    // reaches Apply.
    z.key("Space S-Tab S-Tab Enter");  // "Exchange" off, Apply
    EXPECT_EQ(ListWindows(z), 1);
    EXPECT_EQ(ViewOf(z), "portfolio");
    EXPECT_EQ(ViewChecks(z), std::vector<std::string>{"Portfolio"});
    EXPECT_EQ(device.flag(u"Exchange"), "0");
    z.command(40028);
    // With "Exch" gone the last price moves up to the second column.
    EXPECT_EQ(z.list().headers()[1], "Last $");
    Quit(z);
}

TEST(PortfolioOptions, ApplyStoresElevenValuesAndRebuildsTheShownView)
{
    Device device(kThreeQuotes, kThreeLots);
    // One box starts out unticked, so that the test covers both states on opening and UntickAll
    // has to pass over it.
    device.setFlag(u"TxDate", 0);
    Zeb z(device.options());
    z.command(40029);
    z.command(40040);
    ASSERT_TRUE(DialogOpen(z, "Portfolio Options"));
    for (const OptionBox& b : kPortfolioBoxes)
        EXPECT_EQ(Checked(z, b.id), std::u16string(b.setting) == u"TxDate" ? 0 : 1) << dev::toUtf8(b.setting);
    UntickAll(z, kPortfolioBoxes, kPortfolioTabOrder);
    z.key("Enter");
    EXPECT_FALSE(DialogOpen(z, "Portfolio Options"));
    EXPECT_EQ(z.list().headers(), (std::vector<std::string>{"Symbol", "Ex", "i"}));
    for (const OptionBox& b : kPortfolioBoxes)
        EXPECT_EQ(device.flag(b.setting), "0") << dev::toUtf8(b.setting);
    // The exchange column has no box and its value is left alone.
    EXPECT_EQ(device.flag(u"PortExchange"), "1");
    Quit(z);
}

TEST(PortfolioOptions, CancelAndOtherCommandsWriteNothing)
{
    Device device(kThreeQuotes, kThreeLots);
    Zeb z(device.options());
    z.command(40029);
    // IDOK (Enter on a box) leaves it open; Esc and Cancel close it.
    for (const char* cancel : {"Esc", "S-Tab Space"}) {
        // The same steps as for the quote options, with "Account" as the first box: its stored
        // value and its column must both outlast the cancelled change.
        z.command(40040);
        z.key("Space");
        z.key("Enter");
        EXPECT_TRUE(DialogOpen(z, "Portfolio Options")) << cancel;
        z.key(cancel);
        EXPECT_FALSE(DialogOpen(z, "Portfolio Options")) << cancel;
        EXPECT_EQ(device.flag(u"Account"), "1") << cancel;
        EXPECT_EQ(z.list().headers()[0], "Account") << cancel;
    }
    Quit(z);
}

TEST(PortfolioOptions, AppliedInTheQuotesOrTheSummaryKeepsThatView)
{
    for (int view : {40028, 40045}) {
        Device device(kThreeQuotes, kThreeLots);
        Zeb z(device.options());
        z.command(view);
        std::string shown = ViewOf(z);
        // Sorting first tells a rebuilt list from one left alone. The summary by account descends
        // to C, B, A, while its unsorted order is B, A, C; the quotes go to RY, MSFT, IBM and
        // return to table order when rebuilt.
        TapHeader(z, 0);
        std::vector<std::string> sorted = Column(z.list(), z.list().headers()[0]);
        z.command(40040);
        z.key("Space S-Tab S-Tab Enter");  // "Account" off, Apply
        EXPECT_EQ(ListWindows(z), 1) << view;
        EXPECT_EQ(ViewOf(z), shown) << view;
        std::vector<std::string> after = Column(z.list(), z.list().headers()[0]);
        // The quote view is built again (table order); the summary stays
        // as it was.
        if (view == 40028)
            EXPECT_EQ(after, (std::vector<std::string>{"MSFT", "RY", "IBM"}));
        else
            EXPECT_EQ(after, sorted);
        z.command(40029);
        // The change made from the other view takes effect once the portfolio is shown: without
        // "Account" its first column is "Symbol".
        EXPECT_EQ(z.list().headers()[0], "Symbol") << view;
        Quit(z);
    }
}

TEST(About, FullScreenWithDone)
{
    Zeb z;
    z.key("C-a");
    ASSERT_TRUE(DialogOpen(z, "About"));
    // The button in the navigation bar changes with the dialog, from "[ok]" to "[Done]", and must
    // change back when it closes.
    EXPECT_EQ(z.button(), "[Done]");
    std::string screen = z.screen();
    EXPECT_NE(screen.find("Zeb"), std::string::npos);
    // Full screen: from below the navigation bar to the bottom row.
    for (const std::string& line : Lines(z.windows())) {
        if (line.find("text=\"About\"") != std::string::npos) {
            // Row 0 is the navigation bar, so a dialog at row 1 that is 23 rows high fills rows 1
            // to 23 of the screen.
            EXPECT_NE(line.find("at=0,1 size=80x23"), std::string::npos) << line;
        }
    }
    z.key("Enter");
    EXPECT_FALSE(DialogOpen(z, "About"));
    EXPECT_EQ(z.button(), "[ok]");
    Quit(z);
}

// Rows of the Internet Data Log, one per completed refresh.
size_t LoggedRefreshes(Zeb& z)
{
    // Opens the log, reads its list and closes it again. The count covers the whole run, so a test
    // compares it before and after a refresh.
    z.command(40025);
    size_t rows = z.list(1042).rows.size();
    z.key("Esc");
    return rows;
}

TEST(RefreshCommand, NowAndTheTimerRefreshOnlyAWatchListThatHasRows)
{
    QuotedProcess quoted;
    // Port 0 lets the system choose a free port, which is read back below for the program's
    // options.
    ASSERT_TRUE(quoted.start({"--port", "0"}));
    for (bool empty : {true, false}) {
        Device device(empty ? u"" : kThreeQuotes, kThreeLots);
        Options o = device.options();
        o.quoteServer = "127.0.0.1:" + std::to_string(quoted.port());
        Zeb z(o);
        z.command(40005);
        EXPECT_EQ(LoggedRefreshes(z), empty ? 0u : 1u) << empty;
        // The posted message stands in for the passing of time, so the test need not wait for the
        // timer.
        z.post(0x0113, 1324, 0);  // a tick of the refresh timer
        EXPECT_EQ(LoggedRefreshes(z), empty ? 0u : 2u) << empty;
        EXPECT_TRUE(z.boxes().empty()) << empty;
        // A completed refresh saves the quotes, so the mark is gone. With an empty watch list both
        // commands must do nothing at all: no log row, no message and no write.
        EXPECT_EQ(device.written(kQuoteFile), !empty) << empty;
        Quit(z);
    }
}

// The size of the shown list window, "WxH" in cells.
std::string ListSize(Zeb& z)
{
    // Returns the rest of the line from the size on, or an empty string when no list is shown. The
    // results are only compared with each other, so the text needs no parsing.
    for (const std::string& line : Lines(z.windows()))
        if (line.find("SysListView32 id=2 ") != std::string::npos)
            return line.substr(line.find(" size=") + 6);
    return "";
}

// Taps the button of the open dialog with the given id.
void TapButton(Zeb& z, int id)
{
    // The tap lands one cell to the right of the button's left edge, on the button's own row.
    // Without such a button the test is marked as failed but goes on, and the caller's check that
    // the dialog has closed then stops it.
    for (const std::string& line : Lines(z.windows()))
        if (line.find("BUTTON id=" + std::to_string(id) + " ") != std::string::npos) {
            int col = 0, row = 0;
            std::sscanf(line.c_str() + line.find(" at="), " at=%d,%d", &col, &row);
            z.tap(col + 1, row);
            return;
        }
    ADD_FAILURE() << "no button " << id;
}

TEST(InputPanel, IsLoweredAfterEveryDialogThatRaisesIt)
{
    // A list built while the panel is up is taller: the panel counts as
    // docked, and the list then runs to the bottom.
    struct Case {
        int command;
        const char* title;
        int cancel;
    };
    // The title "Internet Refresh " ends in a space, which DialogOpen needs to match. The last
    // number is the id of the dialog's cancel button, and it is not the same in all four.
    const Case cases[] = {
        {40024, "Internet Refresh ", 1019},
        {40052, "Set Proxy Server", 1019},
        {40047, "Insert", 2},
        {40062, "Speed Insert", 2},
    };
    Device device(kThreeQuotes, kThreeLots);
    Zeb z(device.options());
    z.command(40028);
    // The size to compare with is taken from a list built before any dialog has been open, with
    // the panel down.
    std::string lowered = ListSize(z);
    for (const Case& c : cases) {
        z.command(c.command);
        ASSERT_TRUE(DialogOpen(z, c.title)) << c.command;
        TapButton(z, c.cancel);
        ASSERT_FALSE(DialogOpen(z, c.title)) << c.command;
        // Shows the quotes again so that the list is built anew. Its size is settled when it is
        // built, so the old list would say nothing about a panel that is still up.
        z.command(40028);
        EXPECT_EQ(ListSize(z), lowered) << c.command;
    }
    Quit(z);
}

}  // namespace
