// The portfolio file byte for byte, its reader's rules, damaged files that
// must load without overrun, and the start-up load with its column
// defaults.
#include "core.h"
#include "services.h"
#include "portfolio/portfolio.h"
#include "settings/settings.h"
#include "support/script_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using zebtest::readFile;
using zebtest::utf16le;
using zebtest::writeFile;
using zebtest::Lot;
using zebtest::Utf8;

// The lot table is a global that outlives a device, so constructing one also empties the table.
// Tests that loop over cases declare a new device in each turn for this reason.
struct TempDevice : zebtest::TempDevice {
    TempDevice() : zebtest::TempDevice("portfolio", {"ZebData", "Windows"})
    {
        memset(PortfolioTable, 0, sizeof(PortfolioTable));
    }
    std::string file() const { return dir + "/ZebData/ZebPort.ZEB"; }
};

// Counts up to the first row whose symbol is empty, so a lot behind a gap does not count. A full
// table has no empty row, and there the MAX_LOTS test ends the loop.
int Lots()
{
    int n = 0;
    while (n < MAX_LOTS && PortfolioTable[n].Symbol[0] != 0)
        n++;
    return n;
}

// A failed ASSERT here returns from this helper alone. The calling test goes on, and its own
// comparison of the bytes then fails too.
void Save()
{
    HANDLE f = OpenPortfolioFile(TRUE);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    WritePortfolioFile(f);
    CloseHandle(f);
}

// Damaged files go through here as well, so the reader has to return 1 for them too and not report
// an error.
void Load()
{
    // Clearing first means that whatever the test then finds came out of the file and not from the
    // lots it set up itself.
    memset(PortfolioTable, 0, sizeof(PortfolioTable));
    HANDLE f = OpenPortfolioFile(FALSE);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadPortfolioFile(f), 1);
    CloseHandle(f);
}

// Every field of every lot ends inside its width; lots after the last in
// use are untouched.
void ExpectWithinFields(const std::string& label)
{
    // Widths are in UTF-16 units in the order of the record's fields, end mark included: a symbol
    // has 10, so 9 characters, and an exchange code has 2, so one character.
    static const int widths[9] = {10, 10, 2, 10, 10, 10, 10, 10, 9};
    zebtest::ExpectFieldsEnded(PortfolioTable, MAX_LOTS, Lots(), widths, 9, label);
}

TEST(PortfolioFile, WrittenByteForByteAndReadBack)
{
    TempDevice device;
    Save();
    EXPECT_EQ(readFile(device.file()).size(), 0u) << "an empty table is an empty file, no byte order mark";

    // The table is still all zero from the device, so a field that is not set here is saved as
    // empty text.
    PortfolioRecord& a = PortfolioTable[0];
    wcscpy(a.Account, u" ");
    wcscpy(a.Symbol, u"MSFT");
    wcscpy(a.Exchange, u"U");
    wcscpy(a.LastPrice, u"27.50");
    wcscpy(a.Change, u"*");
    wcscpy(a.NbrShares, u"100");
    wcscpy(a.PricePerShare, u"25");
    wcscpy(a.Commission, u"9.99");
    wcscpy(a.TxDate, u"12/3/06");
    // Six fields of this lot stay empty. After the round trip its last price reads "*", so empty
    // and missing values are the same once loaded.
    PortfolioRecord& b = PortfolioTable[1];
    wcscpy(b.Account, u"IRA");
    wcscpy(b.Symbol, u"BRK-B");
    wcscpy(b.Exchange, u"U");
    Save();
    // The byte order mark stands once, before the first lot, and not before each lot.
    EXPECT_EQ(readFile(device.file()),
              utf16le(u"\uFEFF" + Lot({u" ", u"MSFT", u"U", u"27.50", u"*", u"100", u"25", u"9.99", u"12/3/06"}) +
                      Lot({u"IRA", u"BRK-B", u"U"})));

    Load();
    ASSERT_EQ(Lots(), 2);
    EXPECT_EQ(Utf8(PortfolioTable[0].Account), " ");
    EXPECT_EQ(Utf8(PortfolioTable[0].Change), "*") << "a missing value stays a star";
    EXPECT_EQ(Utf8(PortfolioTable[0].TxDate), "12/3/06");
    EXPECT_EQ(Utf8(PortfolioTable[1].LastPrice), "*");
}

TEST(PortfolioFile, ReaderRulesAndDamage)
{
    // Put behind damaged text, this lot shows that the reader finds its way back to the next whole
    // lot.
    std::u16string good = Lot({u"A", u"GOOD", u"U"});
    std::u16string many = u"\uFEFF";
    std::vector<std::string> first200;
    // One lot more than the table holds: L0 to L199 are expected back and L200 must be dropped,
    // not written past the end.
    for (int i = 0; i < 201; i++) {
        many += Lot({u"A", dev::fromUtf8("L" + std::to_string(i)), u"U"});
        if (i < 200)
            first200.push_back("L" + std::to_string(i));
    }
    struct Case {
        const char* name;
        std::string bytes;
        // Without a value, just the field widths are checked, because the text has no clear
        // reading. An empty list would be a stricter claim, that no lot was loaded.
        std::optional<std::vector<std::string>> symbols;
    };
    // "ABCDEFGHIJKL" has 12 characters and is cut to the 9 that fit before the end mark. The extra
    // "q" is half a UTF-16 unit and adds nothing. A lot with an empty symbol must be skipped:
    // stored in row 0 it would end the count there and hide GOOD behind it.
    const Case cases[] = {
        {"full stop in a symbol", utf16le(u"\uFEFF" + Lot({u"A", u"BRK.B", u"U"})), {{"BRK-B"}}},
        {"201 lots", utf16le(many), first200},
        {"cut inside a lot", utf16le(u"\uFEFF" + good + u"B,MSFT,U,1"), {{"GOOD"}}},
        {"odd byte count", utf16le(u"\uFEFF" + good) + "q", {{"GOOD"}}},
        {"overlong fields",
         utf16le(u"\uFEFF" + Lot({std::u16string(30, u'a'), u"ABCDEFGHIJKL", u"UU"}) + good),
         {{"ABCDEFGHI", "GOOD"}}},
        {"overlong date of the last lot",
         utf16le(u"\uFEFF" + Lot({u"A", u"X", u"U", u"1", u"2", u"3", u"4", u"5", std::u16string(40, u'9')})),
         {{"X"}}},
        {"empty symbol", utf16le(u"\uFEFF" + Lot({u"A", u"", u"U"}) + good), {{"GOOD"}}},
        {"missing separators", utf16le(u"\uFEFF" + std::u16string(u"A,B#C,D,E#") + good), std::nullopt},
        {"separators only", utf16le(u"\uFEFF" + std::u16string(300, u'#')), std::nullopt},
        {"no separators", utf16le(u"\uFEFF" + std::u16string(3000, u'z')), std::nullopt},
    };
    for (const Case& c : cases) {
        TempDevice device;
        writeFile(device.file(), c.bytes);
        Load();
        // Runs before the skip below, so the cases without expected symbols are still checked for
        // overrun.
        ExpectWithinFields(c.name);
        if (!c.symbols)
            continue;
        std::vector<std::string> symbols;
        for (int r = 0; r < Lots(); r++)
            symbols.push_back(Utf8(PortfolioTable[r].Symbol));
        EXPECT_EQ(symbols, *c.symbols) << c.name;
    }

    // A file made by hand without a byte order mark keeps its first unit.
    TempDevice device;
    // The first account is the single letter "A", so a reader that skipped one unit without
    // looking at it would leave that account empty.
    writeFile(device.file(), utf16le(good + Lot({u"B", u"NEXT", u"U"})));
    Load();
    ASSERT_EQ(Lots(), 2);
    EXPECT_EQ(Utf8(PortfolioTable[0].Account), "A");
    EXPECT_EQ(Utf8(PortfolioTable[0].Symbol), "GOOD");
    EXPECT_EQ(Utf8(PortfolioTable[1].Account), "B");
}

// Gives the nine fields in file order, so an expected row can be read against the text it came
// from.
std::vector<std::vector<std::string>> LotRows()
{
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < Lots(); r++) {
        const PortfolioRecord& p = PortfolioTable[r];
        rows.push_back({Utf8(p.Account), Utf8(p.Symbol), Utf8(p.Exchange), Utf8(p.LastPrice), Utf8(p.Change),
                        Utf8(p.NbrShares), Utf8(p.PricePerShare), Utf8(p.Commission), Utf8(p.TxDate)});
    }
    return rows;
}

// A lot cut short by its "#" keeps the fields it has, "*" for the others,
// and the lot after it is read whole; a "#" inside a field of a whole lot,
// as an account may hold one, ends nothing.
TEST(PortfolioFile, ALotNeverTakesTheNextLotsFields)
{
    using Rows = std::vector<std::vector<std::string>>;
    // A whole lot placed beside the damaged ones. Any field lost to its neighbour shows up as a
    // difference in this row.
    const std::vector<std::string> ccc = {"IRA", "CCC", "U", "1", "*", "3", "4", "5", "1/2/26"};
    struct Case {
        const char* name;
        std::u16string text;
        Rows rows;
    };
    // In the first case the "#" after "2" ends BBB at six fields, so price, commission and date
    // become "*". Splitting at commas alone would give "2#IRA" as the shares and "CCC" as the
    // price. In "I#A" the lot's other fields still follow, so that "#" stays part of the account.
    const Case cases[] = {
        {"cut after its shares", u"IRA,BBB,U,1,*,2#IRA,CCC,U,1,*,3,4,5,1/2/26#",
         {{"IRA", "BBB", "U", "1", "*", "2", "*", "*", "*"}, ccc}},
        {"cut after a separator", u"IRA,BBB,#IRA,CCC,U,1,*,3,4,5,1/2/26#",
         {{"IRA", "BBB", "*", "*", "*", "*", "*", "*", "*"}, ccc}},
        {"two cut in a row", u"IRA,BBB,U,1,*,2#IRA,DDD,U,1,*,3,4,5#IRA,CCC,U,1,*,3,4,5,1/2/26#",
         {{"IRA", "BBB", "U", "1", "*", "2", "*", "*", "*"}, {"IRA", "DDD", "U", "1", "*", "3", "4", "5", "*"}, ccc}},
        {"the last one cut", u"IRA,CCC,U,1,*,3,4,5,1/2/26#IRA,BBB,U,1#",
         {ccc, {"IRA", "BBB", "U", "1", "*", "*", "*", "*", "*"}}},
        {"a hash in an account", u"I#A,BBB,U,1,*,2,3,4,5/6/26#IRA,CCC,U,1,*,3,4,5,1/2/26#",
         {{"I#A", "BBB", "U", "1", "*", "2", "3", "4", "5/6/26"}, ccc}},
        {"a hash in a cut lot's account", u"I#A,BBB,U,1,*,2#IRA,CCC,U,1,*,3,4,5,1/2/26#",
         {{"I#A", "BBB", "U", "1", "*", "2", "*", "*", "*"}, ccc}},
        {"a hash in a cut lot's last price", u"IRA,BBB,U,#N/A,*#IRA,CCC,U,1,*,3,4,5,1/2/26#",
         {{"IRA", "BBB", "U", "#N/A", "*", "*", "*", "*", "*"}, ccc}},
    };
    for (const Case& c : cases) {
        TempDevice device;
        writeFile(device.file(), utf16le(u"\uFEFF" + c.text));
        Load();
        ExpectWithinFields(c.name);
        EXPECT_EQ(LotRows(), c.rows) << c.name;
    }
}

TEST(PortfolioFile, LoadSwitchesTheColumnsOnOnlyWhenEmpty)
{
    const char16_t* flags[] = {u"Account",      u"PortExchange",  u"PortLastPrice", u"PortChange",
                               u"NbrShares",    u"PricePerShare", u"Commission",    u"TxDate",
                               u"CurrentValue", u"TotalCost",     u"GainLoss",      u"PctReturn"};
    {
        // A missing file is created empty and every column comes on.
        TempDevice device;
        EXPECT_EQ(LoadPortfolio(), 1);
        EXPECT_TRUE(std::filesystem::exists(device.file()));
        // Zero bytes, the same file that saving an empty table gives.
        EXPECT_EQ(readFile(device.file()).size(), 0u);
        EXPECT_EQ(Lots(), 0);
        for (const char16_t* f : flags)
            EXPECT_EQ(ReadSettingFlag(f), 1) << Utf8(f);
        // Again with the file there but empty, after the user switched one off.
        WriteSettingFlag(u"GainLoss", 0);
        // An empty file counts like a missing one, so the flag just set to 0 has to come back as
        // 1.
        EXPECT_EQ(LoadPortfolio(), 1);
        EXPECT_EQ(ReadSettingFlag(u"GainLoss"), 1);
    }
    {
        TempDevice device;
        std::string bytes = utf16le(u"\uFEFF" + Lot({u"A", u"IBM", u"U"}));
        writeFile(device.file(), bytes);
        WriteSettingFlag(u"GainLoss", 0);
        EXPECT_EQ(LoadPortfolio(), 1);
        ASSERT_EQ(Lots(), 1);
        EXPECT_EQ(Utf8(PortfolioTable[0].Symbol), "IBM");
        EXPECT_EQ(ReadSettingFlag(u"GainLoss"), 0) << "a portfolio with lots keeps the user's columns";
        // This block did not write the flag. It reads 0 although the block above left it at 1, so
        // settings do not carry over from one device to the next.
        EXPECT_EQ(ReadSettingFlag(u"Account"), 0);
        // Loading must leave a file with lots as it was, down to the byte.
        EXPECT_EQ(readFile(device.file()), bytes);
    }
}

}  // namespace
