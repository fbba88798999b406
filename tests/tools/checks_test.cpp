// zeb-data's CSV reader and its checks of imported values, as tables of
// cases: what a line of CSV reads as, or where and why it is refused; what
// a value is stored as, or why it is refused.
#include "columns.h"
#include "csv.h"
#include "sha256.h"
#include "text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

using namespace zebdata;

namespace {

// A null message is what marks a case as one that must be read; then records counts. Otherwise
// line and column, both counted from 1, say where the refusal must point, and records stays empty.
struct CsvCase {
    const char* label;
    std::string input;
    std::vector<std::vector<std::string>> records;  // when read
    int line = 0, column = 0;                       // when refused
    const char* message = nullptr;
};

// Puts the records into one string, so that a mismatch prints both sides whole and an empty field
// still shows: the records {"a", "b"} and {"1", ""} become "[<a><b>][<1><>]".
std::string Show(const std::vector<std::vector<std::string>>& records)
{
    std::string s;
    for (const auto& r : records) {
        s += "[";
        for (const auto& f : r)
            s += "<" + f + ">";
        s += "]";
    }
    return s;
}

// Each case runs through readCsv alone, with fresh records and a fresh problem, so nothing is
// carried over from the case before.
TEST(DataCsv, ReadsRfc4180AndSaysWhereItCannot)
{
    // Columns count characters and point at the start of the trouble. In the case of two accented
    // letters, a comma and an open quote, the quote is character 4 though it is byte 6. A quote
    // never closed is reported where it opened, not at the end of the input. After a quoted line
    // break counting starts again: in the third line y, the closing quote and the comma come
    // before the bad byte, which gives column 4. The UTF-16 case passes its length of 4, as the
    // string would otherwise end at its zero byte.
    const CsvCase cases[] = {
        {"CR LF", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"LF, no last line break", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"a lone CR ends a line", "a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "a\n1\n",
         {{"a"}, {"1"}}},
        {"quoted comma and quotes", "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n", {{"a", "b"}, {"x,y", "say \"hi\""}}},
        {"line breaks inside quotes kept", "a,b\n\"l1\r\nl2\nl3\",2\n", {{"a", "b"}, {"l1\r\nl2\nl3", "2"}}},
        {"empty quoted field", "a,b\n\"\",x\n", {{"a", "b"}, {"", "x"}}},
        {"empty last field", "a,b\n1,\n", {{"a", "b"}, {"1", ""}}},
        {"blank lines are no records", "\na,b\n\n\r\n1,2\n\n", {{"a", "b"}, {"1", "2"}}},
        {"spaces kept", "a\n  x  \n", {{"a"}, {"  x  "}}},
        {"UTF-8 kept",
         "a\nSoci\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x93\x88\n",
         {{"a"}, {"Soci\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x93\x88"}}},
        {"quote inside a bare field", "ab\nx\"y\n", {}, 2, 2, "quote inside a field"},
        {"text after a closing quote", "a\n\"ab\"c\n", {}, 2, 5, "must end at its closing quote"},
        {"quote never closed", "a,b\n1,\"2\n3\n", {}, 2, 3, "never closed"},
        {"characters counted, not bytes", "a,b\n\xC3\xA9\xC3\xA9,\"x", {}, 2, 4, "never closed"},
        {"not UTF-8", "a\n\xC3\x28\n", {}, 2, 1, "not UTF-8"},
        {"Latin-1", "a\nSoci\xE9t\xE9\n", {}, 2, 5, "byte 0xE9"},
        {"cut sequence at the end", "a\n\xE2\x82", {}, 2, 1, "not UTF-8"},
        {"overlong form", "a\n\xC0\xAF\n", {}, 2, 1, "not UTF-8"},
        {"encoded surrogate", "a\n\xED\xA0\x80\n", {}, 2, 1, "not UTF-8"},
        {"above U+10FFFF", "a\n\xF4\x90\x80\x80\n", {}, 2, 1, "not UTF-8"},
        {"after a quoted line break", "a\n\"x\ny\",\xFF\n", {}, 3, 4, "not UTF-8"},
        {"UTF-16",
         std::string("\xFF\xFE"
                     "a\0",
                     4),
         {},
         1,
         1,
         "UTF-16"},
    };
    for (const CsvCase& c : cases) {
        std::vector<CsvRecord> records;
        CsvProblem problem;
        bool read = readCsv(c.input, records, problem);
        if (c.message == nullptr) {
            // A wrong verdict ends the whole test, since neither the records nor the problem would
            // mean anything; the comparisons after it only note a failure and let the other cases
            // run.
            ASSERT_TRUE(read) << c.label << ": " << problem.message;
            std::vector<std::vector<std::string>> got;
            // Only the texts are compared here; where each field stands is the next test's matter.
            for (const CsvRecord& r : records) {
                got.emplace_back();
                for (const CsvField& f : r.fields)
                    got.back().push_back(f.text);
            }
            EXPECT_EQ(Show(got), Show(c.records)) << c.label;
        } else {
            ASSERT_FALSE(read) << c.label;
            EXPECT_EQ(problem.line, c.line) << c.label;
            EXPECT_EQ(problem.column, c.column) << c.label;
            // Looks for a part of the message, so the wording around that part is free to change.
            EXPECT_NE(problem.message.find(c.message), std::string::npos) << c.label << ": " << problem.message;
        }
    }
}

TEST(DataCsv, FieldsKnowTheirLine)
{
    std::vector<CsvRecord> records;
    CsvProblem problem;
    ASSERT_TRUE(readCsv("a,b\n\n\"x\ny\",2\n3,\"4\"\n", records, problem));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].line, 3);
    EXPECT_EQ(records[1].fields[1].line, 4) << "the field after a quoted line break";
    EXPECT_EQ(records[1].fields[1].column, 4);
    EXPECT_EQ(records[2].line, 5);
    // A quoted field's column is that of its opening quote: in 3,"4" the quote is character 3 and
    // the 4 itself character 4.
    EXPECT_EQ(records[2].fields[1].column, 3);
}

TEST(DataText, FieldsAndStringsAsWritten)
{
    // A comma, a quote, a line break or a space at either end puts the field in quotes, and quotes
    // inside it are doubled. A space in the middle or an empty text needs none.
    const std::pair<const char*, const char*> fields[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"l1\nl2", "\"l1\nl2\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
        {"in side", "in side"},
        {"", ""},
    };
    for (const auto& [text, csv] : fields)
        EXPECT_EQ(csvField(text), csv) << text;
    EXPECT_EQ(jsonString("a\"b\\c\n\x01"
                         "\xC3\xA9"),
              "\"a\\\"b\\\\c\\n\\u0001\xC3\xA9\"");

    // Starts as false, and the first call must leave it so: a surrogate pair is one ordinary
    // character, four bytes in UTF-8. The half pair after it turns into the replacement character,
    // bytes EF BF BD, and sets the flag.
    bool replaced = false;
    EXPECT_EQ(toUtf8(u"\U0001F4C8x", &replaced), "\xF0\x9F\x93\x88x");
    EXPECT_FALSE(replaced);
    EXPECT_EQ(toUtf8(std::u16string(1, char16_t(0xD800)) + u"x", &replaced), "\xEF\xBF\xBDx");
    EXPECT_TRUE(replaced) << "a lone surrogate is no UTF-8";
    EXPECT_EQ(toUtf16("\xF0\x9F\x93\x88\xC3\xA9"), u"\U0001F4C8\u00E9");
}

TEST(DataText, FormulaCellsGuardedAndTakenBackAsTheyWere)
{
    // A first character of =, +, -, @, tab or carriage return gets a "'" before it, unless the
    // cell is a plain signed number: "-0.50" stays, while "-1e5" and "+1.2%" are guarded. A cell
    // that begins with "'" is guarded too. Without that, a stored "'=x" would be exported
    // unchanged and come back as "=x".
    const std::pair<const char*, const char*> cells[] = {
        {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"},
        {"+SUM(A1)", "'+SUM(A1)"},
        {"-IRA", "'-IRA"},
        {"@x", "'@x"},
        {"\tTabbed", "'\tTabbed"},
        {"\rCR", "'\rCR"},
        {"'quoted", "''quoted"},
        {"'", "''"},
        {"''=x", "'''=x"},
        {"-", "'-"},
        {"+1.2%", "'+1.2%"},
        {"-1e5", "'-1e5"},
        {"-0.50", "-0.50"},
        {"+1.25", "+1.25"},
        {"-.5", "-.5"},
        {"12", "12"},
        {"IRA", "IRA"},
        {"a=b", "a=b"},
        {"", ""},
    };
    // Checked in both directions, because an import after an export must give back exactly what
    // was stored; unguardCell may take off one "'" and no more.
    for (const auto& [stored, exported] : cells) {
        EXPECT_EQ(guardCell(stored), exported) << stored;
        EXPECT_EQ(unguardCell(exported), stored) << exported;
    }
    // By hand: a "'" before anything else is the cell's own.
    EXPECT_EQ(unguardCell("'abc"), "'abc");
    // Here the "'" does count as a guard, since "=1" is a cell that guardCell would have written
    // this way.
    EXPECT_EQ(unguardCell("'=1"), "=1");
}

TEST(DataText, Sha256OfTheStandardsExamples)
{
    // The lengths matter as much as the texts. SHA-256 works on blocks of 64 bytes, and its
    // padding needs at least 9 bytes more: the empty text and "abc" fit one block, while the 56
    // characters of the third example need 65 bytes and so a second block.
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes are exactly 15625 blocks, so this runs the state through many rounds of
    // input and leaves the padding a block of its own.
    EXPECT_EQ(sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// A null refusal means the value must be accepted and end up as stored; with a refusal, stored is
// not looked at. A null warning on an accepted value means there must be none at all.
struct ValueCase {
    ListKind list;
    const char* column;
    std::u16string input;
    std::u16string stored;          // when accepted
    const char* refusal = nullptr;  // part of the message when refused
    const char* warning = nullptr;  // part of the warning when accepted with one
};

// An unknown name fails the test but still returns the list's first column, so the caller has a
// column to work with and the remaining cases run. The list must therefore have at least one.
const Column& ColumnNamed(ListKind list, const char* name)
{
    for (const Column& c : listOf(list).columns)
        if (std::strcmp(c.name, name) == 0)
            return c;
    ADD_FAILURE() << "no column " << name;
    return listOf(list).columns[0];
}

// Each value checked as a file a person made has it, or (asKept) as a file
// in an export's form has it.
void ExpectChecked(std::span<const ValueCase> cases, bool asKept)
{
    for (const ValueCase& c : cases) {
        // checkValue rewrites the value in place, so it gets a copy; the input is still needed for
        // the label.
        std::u16string value = c.input;
        std::string warning;
        std::optional<std::string> problem = checkValue(ColumnNamed(c.list, c.column), value, &warning, asKept);
        std::string label = std::string(c.column) + " \"" + toUtf8(c.input) + "\"";
        if (c.refusal == nullptr) {
            EXPECT_FALSE(problem) << label << ": " << problem.value_or("");
            EXPECT_EQ(toUtf8(value), toUtf8(c.stored)) << label;
            if (c.warning)
                EXPECT_NE(warning.find(c.warning), std::string::npos) << label << ": " << warning;
            else
                EXPECT_EQ(warning, "") << label;
        } else {
            // Tested by hand instead of with an assertion, so that one value wrongly accepted does
            // not end the run; the continue also keeps the empty problem from being read below.
            if (!problem) {
                ADD_FAILURE() << label << " was accepted as " << toUtf8(value);
                continue;
            }
            EXPECT_NE(problem->find(c.refusal), std::string::npos) << label << ": " << *problem;
        }
    }
}

TEST(DataChecks, ValuesStoredAsTheStockEntryStoresThemOrRefused)
{
    const ListKind Q = ListKind::Quotes, L = ListKind::Lots;
    // An empty value becomes "*" in most columns tried here, but a single space in Account, and is
    // refused for Symbol and Exchange. Which separator is refused depends on the column: Account
    // refuses "," and takes "#", while TxDate, a lot's last field, refuses "#". Dates keep two
    // digits of the year, so only 1930 to 2029 can be told apart: 2029 is stored as 29, but 35 for
    // 2035 would mean 1935. "13/45/26" is kept at 8 characters, "2/29/2023" refused at 9.
    const ValueCase cases[] = {
        // Symbols: upper-cased, "." made "-", then the stock entry's rules.
        {L, "Symbol", u"brk.b", u"BRK-B"},
        {Q, "Symbol", u"^DJI", u"^DJI"},
        {L, "Symbol", u"ABCDEFGHI", u"ABCDEFGHI"},
        {L, "Symbol", u"ABCDEFGHIJ", u"", "10 characters long; the field holds 9"},
        {L, "Symbol", u"", u"", "A Stock symbol must be entered"},
        {Q, "Symbol", u"*", u"", "may only contain alphanumerics and '^-'"},
        {L, "Symbol", u"AB$C", u"", "may only contain alphanumerics and '^-'"},
        {L, "Symbol", u"A B", u"", "may only contain alphanumerics and '^-'"},
        {L, "Symbol", u"A#B", u"", "may only contain alphanumerics and '^-'"},
        {L, "Symbol", u"A\u00C9", u"", "Invalid character in symbol"},
        // Exchange codes: case matters; "C" is the Canada TSE's old code.
        {L, "Exchange", u"U", u"U"},
        {Q, "Exchange", u"a", u"a"},
        {Q, "Exchange", u"C", u"T"},
        {L, "Exchange", u"E", u"", "\"E\" is no exchange code"},
        {L, "Exchange", u"TO", u"", "\"TO\" is no exchange code"},
        {L, "Exchange", u"", u"", "an exchange code must be given"},
        {Q, "Exchange", u"*", u"", "an exchange code must be given"},
        // Shares: digits only.
        {L, "NbrShares", u"123456789", u"123456789"},
        {L, "NbrShares", u"", u"*"},
        {L, "NbrShares", u"1234567890", u"", "10 characters long"},
        {L, "NbrShares", u"1.5", u"", "not a number of shares"},
        {L, "NbrShares", u"12a", u"", "not a number of shares"},
        {L, "NbrShares", u"-1", u"", "not a number of shares"},
        // Amounts: kept as typed.
        {L, "PricePerShare", u"999999.99", u"999999.99"},
        {L, "Commission", u"1.2.3", u"1.2.3"},
        {L, "LastPrice", u" 12.5", u" 12.5"},
        {L, "LastPrice", u"", u"*"},
        {L, "LastPrice", u"*", u"*"},
        {L, "PricePerShare", u"1000000", u"", "Invalid dollar amount entered"},
        {L, "PricePerShare", u"1,000", u"", "The dollar value cannot contain ','"},
        {L, "Commission", u"-5", u"", "The dollar value must be numeric"},
        {L, "LastPrice", u"$5", u"", "The dollar value must be numeric"},
        {L, "LastPrice", u"0000012.5", u"0000012.5"},
        {L, "LastPrice", u"00000012.5", u"", "10 characters long"},
        // Accounts.
        {L, "Account", u"Jo\"s IRA1", u"Jo\"s IRA1"},
        {L, "Account", u"", u" "},
        {L, "Account", u"a,b", u"", "The Account name cannot contain ','"},
        {L, "Account", u"I#A", u"I#A"},
        {L, "Account", u"ABCDEFGHIJ", u"", "10 characters long; the field holds 9"},
        // Dates: as the date control shows them, kept as written; other
        // forms made so; a text that fits kept, with a word.
        {L, "TxDate", u"12/21/26", u"12/21/26"},
        {L, "TxDate", u"01/02/26", u"01/02/26"},
        {L, "TxDate", u"1/02/2026", u"1/2/26"},
        {L, "TxDate", u"2026-12-21", u"12/21/26"},
        {L, "TxDate", u"2/29/2024", u"2/29/24"},
        {L, "TxDate", u"1/1/30", u"1/1/30"},
        {L, "TxDate", u"12/31/2029", u"12/31/29"},
        {L, "TxDate", u"", u"*"},
        {L, "TxDate", u"*", u"*"},
        {L, "TxDate", u"13/45/26", u"13/45/26", nullptr, "\"13/45/26\" is not a date Zeb can read; it is kept"},
        {L, "TxDate", u"13/1/26", u"13/1/26", nullptr, "not a date Zeb can read"},
        {L, "TxDate", u"12-21-26", u"12-21-26", nullptr, "not a date Zeb can read"},
        {L, "TxDate", u"2/29/2023", u"", "not a date Zeb can read: write it as M/d/yy"},
        {L, "TxDate", u"Dec 21 2026", u"", "not a date Zeb can read"},
        {L, "TxDate", u"1/1/1929", u"", "1930 to 2029"},
        {L, "TxDate", u"2035-01-01", u"", "1930 to 2029"},
        {L, "TxDate", u"1#2", u"", "\"#\""},
        // Text fields: nothing the data file cannot hold.
        {Q, "CoName", u"Smith, \"Jo\" & Co. 1", u"Smith, \"Jo\" & Co. 1"},
        {Q, "CoName", u"Smith, \"Jo\" & Co. 12", u"", "20 characters long; the field holds 19"},
        {Q, "CoName", u"A#B", u"", "\"#\""},
        {Q, "PER", u"N/A", u"N/A"},
        {Q, "PER", u"1,5", u"", "\",\""},
        {Q, "PER", u"1#2", u"1#2"},
        {Q, "Volume", u"12345678901234", u"12345678901234"},
        {Q, "Volume", u"123456789012345", u"", "15 characters long; the field holds 14"},
        {Q, "Reserved", u"", u"*"},
        {Q, "LastTrdDate", u"12/21/2026", u"12/21/2026"},
        {L, "Change", u"+12345.67", u"+12345.67"},
        {L, "Change", u"1,2", u"", "\",\""},
        {Q, "CoName", u"Tab\there", u"Tab\there"},
        {L, "Account", std::u16string(u"a\0b", 3), u"", "control character"},
    };
    // With asKept false, the values are held to the rules for a file made by hand, so "brk.b"
    // comes out as "BRK-B" without a warning.
    ExpectChecked(cases, false);
}

// A file in an export's form may be one: its values are taken as Zeb keeps
// them, each with a word where the stock entry would have refused or
// changed it; what the data file cannot carry, or Zeb cannot have kept, is
// refused still.
TEST(DataChecks, ValuesAsZebKeepsThemFromAFileInAnExportsForm)
{
    const ListKind Q = ListKind::Quotes, L = ListKind::Lots;
    // The same text can fare differently by list and column. "A=B" is kept with a warning as a
    // watch-list symbol but refused as a lot's; "N/A" is kept as a last price but refused as a
    // price per share. Length is still a limit: "1234567.8" is kept at 9 characters although it is
    // too large an amount, "00000012.5" is refused at 10. The symbol with a zero inside is built
    // with its length of 3, or it would end at the "A".
    const ValueCase cases[] = {
        // Watch-list symbols: as written, "." made "-" as the readers do.
        {Q, "Symbol", u"MSFT", u"MSFT"},
        {Q, "Symbol", u"msft", u"msft", nullptr, "\"msft\" is kept as written, in lower case"},
        {Q, "Symbol", u"brk.b", u"brk-b", nullptr, "the stock entry would make it \"BRK-B\""},
        {Q, "Symbol", u"A=B", u"A=B", nullptr, "Speed Insert or the quote service"},
        {Q, "Symbol", u"A#B", u"A#B", nullptr, "may only contain alphanumerics and '^-'"},
        {Q, "Symbol", u"*", u"*", nullptr, "kept as it is"},
        {Q, "Symbol", u"{x", u"{x", nullptr, "kept as it is"},
        {Q, "Symbol", u"NEW CO", u"NEW CO", nullptr, "no quote request can carry it"},
        {Q, "Symbol", u"X\"Y", u"X\"Y", nullptr, "no quote request can carry it"},
        {Q, "Symbol", u"\u00C9T", u"\u00C9T", nullptr, "no quote request can carry it"},
        {Q, "Symbol", u"A\nB", u"A\nB", nullptr, "no quote request can carry it"},
        {Q, "Symbol", u"", u"", "A Stock symbol must be entered"},
        {Q, "Symbol", u"A,B", u"", "\",\""},
        {Q, "Symbol", u"ABCDEFGHIJ", u"", "10 characters long; the field holds 9"},
        {Q, "Symbol", std::u16string(u"A\0B", 3), u"", "control character"},
        // A lot's symbol: what the stock entry takes, in lower case too.
        {L, "Symbol", u"msft", u"msft", nullptr, "in lower case"},
        {L, "Symbol", u"^dji", u"^dji", nullptr, "in lower case"},
        {L, "Symbol", u"A=B", u"", "may only contain alphanumerics and '^-'"},
        {L, "Symbol", u"NEW CO", u"", "may only contain alphanumerics and '^-'"},
        // A lot's last price, as the portfolio view copied it.
        {L, "LastPrice", u"12.5", u"12.5"},
        {L, "LastPrice", u"N/A", u"N/A", nullptr, "\"N/A\": The dollar value must be numeric; it is kept as it is"},
        {L, "LastPrice", u"+1.06", u"+1.06", nullptr, "must be numeric; it is kept"},
        {L, "LastPrice", u"1234567.8", u"1234567.8", nullptr, "Invalid dollar amount entered; it is kept"},
        {L, "LastPrice", u"1,5", u"", "The dollar value cannot contain ','"},
        {L, "LastPrice", u"00000012.5", u"", "10 characters long"},
        // What only the stock entry writes is checked as it checks.
        {L, "PricePerShare", u"N/A", u"", "The dollar value must be numeric"},
        {L, "Commission", u"+1", u"", "The dollar value must be numeric"},
        {L, "NbrShares", u"1.5", u"", "not a number of shares"},
    };
    // With asKept true, "brk.b" keeps its lower case and becomes "brk-b", and the warning names
    // the "BRK-B" that the other mode would have stored.
    ExpectChecked(cases, true);
}

}  // namespace
