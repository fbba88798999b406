// The quote file byte for byte: what the writer puts down, what the reader
// makes of it, and damaged files, which must load without reading past the
// data or writing past a field.
#include "core.h"
#include "services.h"
#include "retrieval/parser.h"
#include "watchlist/quotes.h"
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
using zebtest::Record;
using zebtest::Utf8;

// A fresh device directory with its data folder, and an empty quote table.
struct TempDevice : zebtest::TempDevice {
    TempDevice() : zebtest::TempDevice("quotefile", {"ZebData"}) { memset(QuoteTable, 0, sizeof(QuoteTable)); }
    std::string quoteFile() const { return dir + "/ZebData/ZebData.ZEB"; }
};

std::u16string WithoutLast(const std::u16string& s, size_t units) { return s.substr(0, s.size() - units); }

void SaveTable()
{
    HANDLE f = OpenQuoteFile(TRUE);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    WriteQuoteFile(f);
    CloseHandle(f);
}

void LoadTable()
{
    memset(QuoteTable, 0, sizeof(QuoteTable));
    HANDLE f = OpenQuoteFile(FALSE);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadQuoteFile(f), 1);
    CloseHandle(f);
}

// Every field of every row ends inside its width, and the rows after the
// last one in use are untouched.
void ExpectWithinFields(const std::string& label)
{
    static const int widths[19] = {10, 2, 10, 10, 10, 11, 10, 10, 10, 15, 15, 10, 10, 10, 10, 10, 10, 15, 20};
    zebtest::ExpectFieldsEnded(QuoteTable, MAX_QUOTES, QuoteCount(), widths, 19, label);
}

TEST(QuoteFile, SeededTableIsWrittenByteForByte)
{
    TempDevice device;
    SeedQuoteTable();
    SaveTable();
    EXPECT_EQ(readFile(device.quoteFile()), utf16le(u"\uFEFF" + Record({u"MSFT", u"U"})));

    memset(QuoteTable, 0, sizeof(QuoteTable));
    SaveTable();
    EXPECT_EQ(readFile(device.quoteFile()).size(), 0u) << "an empty table is an empty file, no byte order mark";
}

TEST(QuoteFile, RecordsRoundTripWithEmptyFieldsAsStars)
{
    TempDevice device;
    // Full-width texts, a comma in the company name, empty fields.
    QuoteRecord& a = QuoteTable[0];
    wcscpy(a.Symbol, u"ABCDEFGHI");
    wcscpy(a.Exchange, u"T");
    wcscpy(a.PrevClose, u"123456.78");
    wcscpy(a.PER, u"14.2");
    wcscpy(a.LastTrdDate, u"12/31/2006");
    wcscpy(a.LastPrice, u"+1.5");
    wcscpy(a.Volume, u"12345678901234");
    wcscpy(a.Reserved, u"*");
    wcscpy(a.CoName, u"Widgets, Inc. Ltd XY");
    QuoteRecord& b = QuoteTable[1];
    wcscpy(b.Symbol, u"Z");
    wcscpy(b.Exchange, u"a");
    SaveTable();

    std::u16string expected = u"\uFEFF";
    expected += Record({u"ABCDEFGHI", u"T", u"123456.78", u"*", u"12/31/2006", u"14.2", u"+1.5", u"*", u"*",
                        u"12345678901234", u"*", u"*", u"*", u"*", u"*", u"*", u"*", u"*", u"Widgets, Inc. Ltd X"});
    expected += Record({u"Z", u"a"});
    ASSERT_EQ(readFile(device.quoteFile()), utf16le(expected));

    LoadTable();
    ASSERT_EQ(QuoteCount(), 2);
    EXPECT_EQ(Utf8(QuoteTable[0].Symbol), "ABCDEFGHI");
    EXPECT_EQ(Utf8(QuoteTable[0].LastTrdDate), "12/31/2006");
    EXPECT_EQ(Utf8(QuoteTable[0].PER), "14.2");
    EXPECT_EQ(Utf8(QuoteTable[0].EPS), "*");
    EXPECT_EQ(Utf8(QuoteTable[0].CoName), "Widgets, Inc. Ltd X");
    EXPECT_EQ(Utf8(QuoteTable[1].Exchange), "a");
    EXPECT_EQ(Utf8(QuoteTable[1].CoName), "*");
}

TEST(QuoteFile, ReaderRules)
{
    struct Case {
        const char* name;
        std::u16string content;  // the whole file
        std::vector<std::string> symbols;
        std::vector<std::string> exchanges;
    };
    const Case cases[] = {
        {"full stop in a symbol", u"\uFEFF" + Record({u"BRK.A", u"U"}), {"BRK-A"}, {"U"}},
        {"old Canadian code", u"\uFEFF" + Record({u"RY", u"C"}), {"RY"}, {"T"}},
        {"full stop elsewhere stays", u"\uFEFF" + Record({u"X", u"."}), {"X"}, {"."}},
        {"no byte order mark: a file made by hand",
         Record({u"IBM", u"U"}) + Record({u"GE", u"U"}),
         {"IBM", "GE"},
         {"U", "U"}},
        {"another first unit is data", u"Q" + Record({u"IBM", u"U"}), {"QIBM"}, {"U"}},
        {"ends exactly at the hash", u"\uFEFF" + Record({u"A", u"U"}) + Record({u"B", u"G"}), {"A", "B"}, {"U", "G"}},
        {"byte order mark alone", u"\uFEFF", {}, {}},
    };
    for (const Case& c : cases) {
        TempDevice device;
        writeFile(device.quoteFile(), utf16le(c.content));
        LoadTable();
        std::vector<std::string> symbols, exchanges;
        for (int r = 0; r < QuoteCount(); r++) {
            symbols.push_back(Utf8(QuoteTable[r].Symbol));
            exchanges.push_back(Utf8(QuoteTable[r].Exchange));
        }
        EXPECT_EQ(symbols, c.symbols) << c.name;
        EXPECT_EQ(exchanges, c.exchanges) << c.name;
    }
}

TEST(QuoteFile, ReadsAtMost200Records)
{
    TempDevice device;
    std::u16string content = u"\uFEFF";
    for (int i = 0; i < 250; i++)
        content += Record({u"S" + dev::fromUtf8(std::to_string(i)), u"U"});
    writeFile(device.quoteFile(), utf16le(content));
    LoadTable();
    ASSERT_EQ(QuoteCount(), 200);
    EXPECT_EQ(Utf8(QuoteTable[199].Symbol), "S199");
    ExpectWithinFields("250 records");

    // The next save drops the rest.
    SaveTable();
    LoadTable();
    EXPECT_EQ(QuoteCount(), 200);
}

TEST(QuoteFile, DamagedFilesLoadWithoutOverrun)
{
    std::u16string good = Record({u"GOOD", u"U"});
    std::u16string longName(60, u'N');
    std::u16string goods;
    std::vector<std::string> goodRows;
    for (int i = 0; i < 199; i++) {
        goods += good;
        goodRows.push_back("GOOD");
    }
    std::vector<std::string> fullRows = goodRows;
    fullRows.push_back("LAST");
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::vector<std::string>> symbols;  // the rows expected, where they are defined
    };
    const Case cases[] = {
        // Cut records are dropped, whole ones before them kept.
        {"cut inside a field", utf16le(u"\uFEFF" + good + u"MSFT,U,1.2"), {{"GOOD"}}},
        {"cut after a separator", utf16le(u"\uFEFF" + good + u"MSFT,"), {{"GOOD"}}},
        {"cut before the closing hash", utf16le(u"\uFEFF" + good + WithoutLast(Record({u"MSFT"}), 1)), {{"GOOD"}}},
        {"odd byte count", utf16le(u"\uFEFF" + good) + "x", {{"GOOD"}}},
        {"odd byte inside a record", utf16le(u"\uFEFF" + good + u"AB") + "x", {{"GOOD"}}},
        // Overlong fields are cut to their width; the record is kept.
        {"overlong symbol", utf16le(u"\uFEFF" + Record({u"ABCDEFGHIJKLMNOP", u"U"}) + good), {{"ABCDEFGHI", "GOOD"}}},
        {"overlong exchange", utf16le(u"\uFEFF" + Record({u"X", u"CCC"})), {{"X"}}},
        {"overlong last field of the last row",
         utf16le(u"\uFEFF" + WithoutLast(Record({u"A"}), 2) + longName + u"#"),
         {{"A"}}},
        {"overlong last field of row 199",
         utf16le(u"\uFEFF" + goods + WithoutLast(Record({u"LAST"}), 2) + longName + u"#"), fullRows},
        // A record whose symbol comes out empty would end the table early.
        {"empty symbol", utf16le(u"\uFEFF" + std::u16string(1, u'\0') + Record({u"", u"U"}) + good), {{"GOOD"}}},
        // Missing separators run fields together; only the bounds matter.
        {"missing separators", utf16le(u"\uFEFF" + std::u16string(u"A,U#B,U,1#") + good), std::nullopt},
        {"no separators at all", utf16le(u"\uFEFF" + std::u16string(3000, u'Z')), std::nullopt},
        {"separators only", utf16le(u"\uFEFF" + std::u16string(500, u'#')), std::nullopt},
        {"commas only", utf16le(u"\uFEFF" + std::u16string(500, u',')), std::nullopt},
    };
    for (const Case& c : cases) {
        TempDevice device;
        writeFile(device.quoteFile(), c.bytes);
        LoadTable();
        ExpectWithinFields(c.name);
        if (!c.symbols)
            continue;
        std::vector<std::string> symbols;
        for (int r = 0; r < QuoteCount(); r++)
            symbols.push_back(Utf8(QuoteTable[r].Symbol));
        EXPECT_EQ(symbols, *c.symbols) << c.name;
    }
    // The overlong company name of row 199 is cut to its 19 characters.
    TempDevice device;
    writeFile(device.quoteFile(), cases[8].bytes);
    LoadTable();
    EXPECT_EQ(Utf8(QuoteTable[199].CoName), std::string(19, 'N'));
}

// A record cut short by its "#" keeps the fields it has, "*" for the
// others, and the record after it is read whole; a "#" inside a value, as
// an answer may bring one, ends nothing, nor does it with a name that
// holds commas.
TEST(QuoteFile, ARecordNeverTakesTheNextRecordsFields)
{
    const std::u16string bbb = Record({u"BBB", u"T", u"5", u"6", u"1/2/26"});
    // The year's low, the 17th field, from an answer.
    std::u16string named = Record({u"CCC", u"U", u"*", u"*", u"*", u"*", u"*", u"*", u"*", u"*", u"*", u"*", u"*",
                                   u"*", u"*", u"*", u"#N/A"});
    named.replace(named.size() - 2, 1, u"Foo, Inc., Ltd");
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<std::string> rows;  // symbol, exchange, previous close, EPS, last trade date, name
    };
    const Case cases[] = {
        {"cut after its EPS", u"AAA,U,1,2#" + bbb, {"AAA U 1 2 * *", "BBB T 5 6 1/2/26 *"}},
        {"cut after its exchange", u"AAA,U#" + bbb, {"AAA U * * * *", "BBB T 5 6 1/2/26 *"}},
        {"two cut in a row", u"AAA,U,1#DDD,C,3,4#" + bbb,
         {"AAA U 1 * * *", "DDD T 3 4 * *", "BBB T 5 6 1/2/26 *"}},
        {"a hash in a value", Record({u"AAA", u"U", u"#N/A"}) + bbb, {"AAA U #N/A * * *", "BBB T 5 6 1/2/26 *"}},
        {"a hash in a value, commas in the name", named + bbb,
         {"CCC U * * * Foo, Inc., Ltd", "BBB T 5 6 1/2/26 *"}},
    };
    for (const Case& c : cases) {
        TempDevice device;
        writeFile(device.quoteFile(), utf16le(u"\uFEFF" + c.text));
        LoadTable();
        ExpectWithinFields(c.name);
        std::vector<std::string> rows;
        for (int r = 0; r < QuoteCount(); r++) {
            const QuoteRecord& q = QuoteTable[r];
            rows.push_back(Utf8(q.Symbol) + " " + Utf8(q.Exchange) + " " + Utf8(q.PrevClose) + " " + Utf8(q.EPS) +
                           " " + Utf8(q.LastTrdDate) + " " + Utf8(q.CoName));
        }
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

// "#" ends a record in the file, and the company name is the one field of
// an answer that runs up to it: a name that carries one must not split
// its row and shift every row after it at the next start.
TEST(QuoteFile, AnsweredNameWithHashLoadsBack)
{
    TempDevice device;
    std::string answer =
        "\"ATT\",1,1,1,1,+0.1,0.1%,1,1,1,1,12/1/2006,4:00pm,1,1,\"A#T CORP #2\",100\r\n"
        "\"NEXT\",2,2,2,2,+0.2,0.2%,2,2,2,2,12/1/2006,4:00pm,2,2,\"NEXT INC\",200\r\n";
    ParseAnswer(answer.data(), DWORD(answer.size()));
    ASSERT_EQ(QuoteCount(), 2);
    SaveTable();
    LoadTable();
    ASSERT_EQ(QuoteCount(), 2);
    EXPECT_EQ(Utf8(QuoteTable[0].Symbol), "ATT");
    EXPECT_EQ(Utf8(QuoteTable[0].SharesOut), "100");
    EXPECT_EQ(Utf8(QuoteTable[1].Symbol), "NEXT");
    EXPECT_EQ(Utf8(QuoteTable[1].CoName), "NEXT INC");
    EXPECT_EQ(std::u16string(QuoteTable[0].CoName).find(u'#'), std::u16string::npos);
}

}  // namespace
