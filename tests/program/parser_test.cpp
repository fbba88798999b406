// The answer parser: answer lines into QuoteTable rows, field limits, and
// damaged answers that must change nothing they should not.
#include "exchanges/exchanges.h"
#include "retrieval/parser.h"
#include "watchlist/quotes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Show(const WCHAR* text)
{
    std::string out;
    for (; *text != 0; text++) {
        if (*text >= 0x20 && *text < 0x7F) {
            out += char(*text);
        } else {
            char hex[12];
            snprintf(hex, sizeof hex, "\\u%04X", unsigned(*text));
            out += hex;
        }
    }
    return out;
}

// The answer in a heap block of exactly its size, so reading one byte past
// the count shows under the address sanitizer.
void Parse(const std::string& answer)
{
    std::vector<char> bytes(answer.begin(), answer.end());
    // An empty answer is passed as a null pointer with count 0, which ParseAnswer has to accept.
    ParseAnswer(bytes.empty() ? nullptr : bytes.data(), DWORD(bytes.size()));
}

// The values stand in the order of the service's answer, not that of the record: the previous
// close comes first and the last price fifth. The share count is last and contains commas itself,
// so all that follows the name belongs to it.
const char kMsftLine[] =
    "\"MSFT\",27.50,1.04,26.9,27.85,+0.35,\"+1.27%\",60123456,296.5B,31.58,22.73,"
    "\"11/21/2003\",\"4:00pm\",27.40,27.90,\"MICROSOFT CP\",10,800,000,000\r\n";

// QuoteTable is global and a row with an empty Symbol ends it, so every row is cleared; one left
// over would be matched or would shift where new rows go.
class ParserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (QuoteRecord& r : QuoteTable)
            r = QuoteRecord{};
        QuoteRowMatched = FALSE;
    }
    // copy() writes no terminator and the limits leave the last unit of each field alone, so the
    // zeroed record supplies it. The remaining values become "*", which later tells an untouched
    // field from one the parser emptied.
    static void SetRow(int row, const std::u16string& symbol, const std::u16string& code)
    {
        QuoteRecord& r = QuoteTable[row];
        r = QuoteRecord{};
        symbol.copy(r.Symbol, 9);
        code.copy(r.Exchange, 1);
        SetMissingQuoteFields(&r);
    }
    // Gives distinct symbols with two running letters: row 0 is RAA, row 27 RBB, row 199 RHR. None
    // equals a symbol the tests send, so a match is always with a row set on purpose.
    static void Fill(int n)
    {
        for (int i = 0; i < n; i++)
            SetRow(i, u"R" + std::u16string(1, char16_t(u'A' + i / 26 % 26)) + char16_t(u'A' + i % 26), u"U");
    }
};

TEST_F(ParserTest, FullLineFillsEveryField)
{
    Parse(kMsftLine);
    const QuoteRecord& r = QuoteTable[0];
    const std::pair<const WCHAR*, const char*> fields[] = {
        {r.Symbol, "MSFT"},
        {r.Exchange, "U"},
        {r.PrevClose, "27.50"},
        {r.EPS, "1.04"},
        {r.PER, "26.9"},
        {r.LastPrice, "27.85"},
        {r.Change, "+0.35"},
        {r.PctChange, "+1.27%"},
        {r.Volume, "60123456"},
        {r.MarketCap, "296.5B"},
        {r.YearHigh, "31.58"},
        {r.YearLow, "22.73"},
        {r.LastTrdDate, "11/21/2003"},
        {r.LastTrdTime, "4:00pm"},
        {r.LowPrice, "27.40"},
        {r.HighPrice, "27.90"},
        {r.CoName, "MICROSOFT CP"},
        {r.SharesOut, "10800000000"},
        {r.Reserved, "*"},
    };
    // The message gives the field's distance from Symbol in units, since the pairs carry no names.
    for (const auto& [field, expected] : fields)
        EXPECT_EQ(Show(field), expected) << "field at offset " << (field - r.Symbol);
    EXPECT_EQ(QuoteTable[1].Symbol[0], 0);
    EXPECT_FALSE(QuoteRowMatched);
}

// TWO and TW must give different codes, which comparing only the shorter length would not do. The
// numbered values show that nothing slid: 1 has to land in PrevClose and 15 in SharesOut whatever
// the length of the suffix.
TEST_F(ParserTest, SuffixGivesExchangeCode)
{
    struct Case {
        const char* symbol;
        const char* stored;
        const char* code;
    } cases[] = {
        {"\"IBM\"", "IBM", "U"},    {"\"RY.TO\"", "RY", "T"},      {"\"PETR4.SA\"", "PETR4", "a"},
        {"\"BHP.AX\"", "BHP", "A"}, {"\"2330.TWO\"", "2330", "X"}, {"\"2330.TW\"", "2330", "Y"},
        {"\"^DJI\"", "^DJI", "U"},
    };
    for (const Case& c : cases) {
        SetUp();
        Parse(std::string(c.symbol) + ",1,2,3,4,5,6,7,8,9,10,11,12,13,14,\"N\",15\r\n");
        EXPECT_EQ(Show(QuoteTable[0].Symbol), c.stored) << c.symbol;
        EXPECT_EQ(Show(QuoteTable[0].Exchange), c.code) << c.symbol;
        EXPECT_EQ(Show(QuoteTable[0].PrevClose), "1") << c.symbol;
        EXPECT_EQ(Show(QuoteTable[0].SharesOut), "15") << c.symbol;
    }
}

// A match fills the values of the row but leaves its keys and Reserved alone: "R5" stays, where an
// appended row would have "*". The neighbours are checked to catch a write into the wrong row.
TEST_F(ParserTest, MatchingRowKeepsKeysAndRaisesFlag)
{
    Fill(10);
    SetRow(5, u"MSFT", u"U");
    wcscpy(QuoteTable[5].Reserved, u"R5");
    Parse(kMsftLine);
    const QuoteRecord& r = QuoteTable[5];
    EXPECT_TRUE(QuoteRowMatched);
    EXPECT_EQ(Show(r.Symbol), "MSFT");
    EXPECT_EQ(Show(r.Exchange), "U");
    EXPECT_EQ(Show(r.Reserved), "R5");
    EXPECT_EQ(Show(r.LastPrice), "27.85");
    EXPECT_EQ(Show(r.SharesOut), "10800000000");
    EXPECT_EQ(QuoteTable[10].Symbol[0], 0) << "no row appended";
    EXPECT_EQ(Show(QuoteTable[4].LastPrice), "*");
    EXPECT_EQ(Show(QuoteTable[6].LastPrice), "*");
}

// The keys match case-sensitively and together: another case or another
// exchange is another row. The flag is only ever raised, never lowered.
TEST_F(ParserTest, NewSymbolsAppend)
{
    struct Case {
        const char* symbol;
        BOOL flagBefore;
    } cases[] = {{"\"msft\"", FALSE}, {"\"MSFT.TO\"", FALSE}, {"\"NEW\"", TRUE}};
    for (const Case& c : cases) {
        SetUp();
        Fill(20);
        SetRow(3, u"MSFT", u"U");
        QuoteRowMatched = c.flagBefore;
        // substr(6) takes the six characters of the quoted MSFT off the line, so that only the
        // symbol differs between cases. With 20 rows filled the new one must be row 20.
        Parse(std::string(c.symbol) + std::string(kMsftLine).substr(6));
        EXPECT_EQ(QuoteRowMatched, c.flagBefore) << c.symbol;
        EXPECT_EQ(Show(QuoteTable[20].Reserved), "*") << c.symbol;
        EXPECT_EQ(Show(QuoteTable[20].LastPrice), "27.85") << c.symbol;
        EXPECT_EQ(Show(QuoteTable[3].LastPrice), "*") << c.symbol;
        EXPECT_EQ(QuoteTable[21].Symbol[0], 0) << c.symbol;
    }
}

// With no empty row left, a new symbol is dropped whole: the table keeps every byte and the flag
// is not raised.
TEST_F(ParserTest, FullTableDropsNewSymbol)
{
    Fill(200);
    std::vector<QuoteRecord> before(QuoteTable, QuoteTable + MAX_QUOTES);
    Parse(kMsftLine);
    EXPECT_EQ(memcmp(before.data(), QuoteTable, sizeof QuoteTable), 0);
    EXPECT_FALSE(QuoteRowMatched);
}

// A value of exactly its field's limit loses its last character and the
// fields after it stay in place; a name of 20 or more characters keeps 19
// and the row after it in the table is untouched.
TEST_F(ParserTest, FieldLimits)
{
    SetRow(0, u"NAME", u"U");
    SetRow(1, u"NEXT", u"U");
    // LONG, SHR and OVER are new and go to rows 2, 3 and 4, while NAME updates row 0. Row 1 lies
    // directly behind the long name of row 0, so a write past CoName would damage NEXT.
    Parse(
        "\"LONG\",1234567890,e,r,l,c,p,123456789012345,j1,k,j,12/31/20245,t,g,h,"
        "\"ABCDEFGHIJKLMNOPQRS\",1 000\r\n"
        "\"NAME\",p,e,r,l,c,p,v,j1,k,j,d,t,g,h,\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\",1\r\n"
        "\"SHR\",p,e,r,l,c,p,v,j1,k,j,d,t,g,h,n,1,234,567,890,123,456\r\n"
        "\"OVER\",12345678901,220.06,r,l,c,p,1234567890123456,j1,k,j,12/31/2024xx,t,g,h,"
        "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\",2,000\r\n");
    const QuoteRecord& a = QuoteTable[2];
    EXPECT_EQ(Show(a.Symbol), "LONG");
    // The ten characters 1234567890 fill the limit of 10, and one unit is needed for the
    // terminator, so nine remain. In the same way the volume keeps 14 of 15 and the date 10 of 11.
    EXPECT_EQ(Show(a.PrevClose), "123456789");
    EXPECT_EQ(Show(a.EPS), "e");
    EXPECT_EQ(Show(a.Volume), "12345678901234");
    EXPECT_EQ(Show(a.MarketCap), "j1");
    EXPECT_EQ(Show(a.LastTrdDate), "12/31/2024");
    EXPECT_EQ(Show(a.LastTrdTime), "t");
    EXPECT_EQ(Show(a.CoName), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(Show(a.SharesOut), "1000");

    EXPECT_EQ(Show(QuoteTable[0].CoName), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(Show(QuoteTable[1].Symbol), "NEXT");
    EXPECT_EQ(Show(QuoteTable[1].PrevClose), "*");

    // Only 15 characters of the shares are looked at, 14 kept.
    EXPECT_EQ(Show(QuoteTable[3].Symbol), "SHR");
    EXPECT_EQ(Show(QuoteTable[3].SharesOut), "12345678901234");
    EXPECT_EQ(Show(QuoteTable[3].CoName), "n");

    // A value longer than its field is cut, and the rest of it up to its
    // comma is passed over: the values after it stay in their fields.
    const QuoteRecord& over = QuoteTable[4];
    EXPECT_EQ(Show(over.Symbol), "OVER");
    EXPECT_EQ(Show(over.PrevClose), "123456789");
    EXPECT_EQ(Show(over.EPS), "220.06");
    EXPECT_EQ(Show(over.PER), "r");
    EXPECT_EQ(Show(over.Volume), "12345678901234");
    EXPECT_EQ(Show(over.MarketCap), "j1");
    EXPECT_EQ(Show(over.LastTrdDate), "12/31/2024");
    EXPECT_EQ(Show(over.LastTrdTime), "t");
    EXPECT_EQ(Show(over.CoName), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(Show(over.SharesOut), "2000");
    EXPECT_EQ(Show(QuoteTable[0].SharesOut), "1");
}

TEST_F(ParserTest, LineEnds)
{
    // The last line without CR LF counts like the others.
    Parse(std::string(kMsftLine) + "\"IBM\",p,e,r,99.5,c,p,v,j1,k,j,d,t,g,h,n,5");
    EXPECT_EQ(Show(QuoteTable[1].Symbol), "IBM");
    EXPECT_EQ(Show(QuoteTable[1].LastPrice), "99.5");
    EXPECT_EQ(Show(QuoteTable[1].SharesOut), "5");

    // A line cut short stores what it has and empties what it lacks.
    SetUp();
    SetRow(0, u"MSFT", u"U");
    Parse("\"MSFT\",27.50,1.04,26.9,27.8");
    EXPECT_EQ(Show(QuoteTable[0].PrevClose), "27.50");
    EXPECT_EQ(Show(QuoteTable[0].LastPrice), "27.8");
    // Empty and not "*": the row was found and its missing values were overwritten, so no old
    // price stays beside the new one.
    EXPECT_EQ(Show(QuoteTable[0].Change), "");
    EXPECT_EQ(Show(QuoteTable[0].CoName), "");
    EXPECT_EQ(Show(QuoteTable[0].SharesOut), "");
    EXPECT_EQ(Show(QuoteTable[0].Reserved), "*");

    // A lone LF makes the next line start one byte late.
    SetUp();
    Parse("\"AB\",1,e,r,l,c,p,v,j1,k,j,d,t,g,h,n,1\n\"IBM\",2,e,r,l,c,p,v,j1,k,j,d,t,g,h,n,1\r\n");
    EXPECT_EQ(Show(QuoteTable[0].Symbol), "AB");
    EXPECT_EQ(Show(QuoteTable[1].Symbol), "BM");
    EXPECT_EQ(Show(QuoteTable[1].PrevClose), "2");
}

TEST_F(ParserTest, HighBytesSignExtend)
{
    Parse("\"CAF\",1,e,r,l,c,p,v,j1,k,j,d,t,g,h,\"Caf\xE9 \x80\x7F\",1\r\n");
    // A byte from 0x80 up is widened as a signed value: 0xE9 becomes 0xFFE9 and 0x80 becomes
    // 0xFF80, while 0x7F stays as it is.
    const WCHAR expected[] = {u'C', u'a', u'f', 0xFFE9, u' ', 0xFF80, 0x7F, 0};
    EXPECT_EQ(Show(QuoteTable[0].CoName), Show(expected));
}

TEST_F(ParserTest, ReadsNoFurtherThanByteCount)
{
    std::string answer = std::string(kMsftLine) + "\"IBM\",1,e,r,l,c,p,v,j1,k,j,d,t,g,h,n,1\r\n";
    std::vector<char> bytes(answer.begin(), answer.end());
    // The IBM line lies in memory right behind the count, so reading too far would show as a
    // second row.
    ParseAnswer(bytes.data(), DWORD(strlen(kMsftLine)));
    EXPECT_EQ(Show(QuoteTable[0].Symbol), "MSFT");
    EXPECT_EQ(QuoteTable[1].Symbol[0], 0);

    // The count ends inside the price: the value is cut there.
    SetUp();
    // The symbol with its comma takes 7 bytes, the next three values 6, 5 and 5, together 23; four
    // more give 27.8 of 27.85.
    ParseAnswer(bytes.data(), 27);
    EXPECT_EQ(Show(QuoteTable[0].LastPrice), "27.8");
    EXPECT_EQ(Show(QuoteTable[0].Change), "");
}

// Answers the service never sends. None may touch a row it cannot name;
// the address sanitizer watches for reads past the bytes and writes past a
// field or the line.
TEST_F(ParserTest, DamagedAnswers)
{
    // An answer that ends inside its symbol stores nothing, but one that ends in a known suffix
    // stores its row with empty values. A line too long only in its values is still stored,
    // whereas one whose symbol does not fit is dropped, and the line after it must be read
    // normally.
    struct Case {
        const char* what;
        std::string answer;
        const char* row0;    // Symbol of row 0 afterwards ("" for none)
        const char* price0;  // its LastPrice
        const char* row1;
    } cases[] = {
        {"empty", "", "", "", ""},
        {"opening quote only", "\"", "", "", ""},
        {"ends inside symbol", "\"MSF", "", "", ""},
        {"ends inside symbol after a good line", std::string(kMsftLine) + "\"IB", "MSFT", "27.85", ""},
        {"ends after the dot", "\"RY.", "", "", ""},
        {"unknown suffix", "\"RY.XX\",1,e,r,9.9,c,p,v,j1,k,j,d,t,g,h,n,1\r\n", "", "", ""},
        {"lower-case suffix", "\"RY.to\",1,e,r,9.9,c,p,v,j1,k,j,d,t,g,h,n,1\r\n", "", "", ""},
        {"unknown suffix then a good line",
         "\"RY.TOO\",1,e,r,9.9,c,p,v,j1,k,j,d,t,g,h,n,1\r\n" + std::string(kMsftLine), "MSFT", "27.85", ""},
        {"suffix cut by the end", "\"RY.TO", "RY", "", ""},
        {"symbol only", "\"IBM\"", "IBM", "", ""},
        {"symbol and comma", "\"IBM\",", "IBM", "", ""},
        {"CR LF only", "\r\n\r\n", "", "", ""},
        {"overlong line, then a good line",
         "\"BIG\",1,e,r,7.5,c,p,v,j1,k,j,d,t,g,h,n," + std::string(3000, '9') + "\r\n" + kMsftLine, "BIG", "7.5",
         "MSFT"},
        {"overlong symbol", "\"" + std::string(2000, 'S') + "\",1\r\n" + kMsftLine, "MSFT", "27.85", ""},
        {"overlong suffix", "\"A." + std::string(2000, 'T') + "\",1\r\n" + kMsftLine, "MSFT", "27.85", ""},
        {"no quotes at all", "MSFT,1,2\r\n", "", "", ""},
    };
    for (const Case& c : cases) {
        SetUp();
        Parse(c.answer);
        EXPECT_EQ(Show(QuoteTable[0].Symbol), c.row0) << c.what;
        EXPECT_EQ(Show(QuoteTable[0].LastPrice), c.price0) << c.what;
        EXPECT_EQ(Show(QuoteTable[1].Symbol), c.row1) << c.what;
        for (int row = 0; row < 3; row++) {
            const QuoteRecord& r = QuoteTable[row];
            // The last unit of each field has to stay zero, or a reader of the field would run on
            // into the next one.
            EXPECT_EQ(r.Symbol[9], 0) << c.what;
            EXPECT_EQ(r.CoName[19], 0) << c.what;
            EXPECT_EQ(r.SharesOut[14], 0) << c.what;
        }
    }
}

TEST_F(ParserTest, QuoteLineDirectly)
{
    ParseQuoteLine(u"");
    EXPECT_EQ(QuoteTable[0].Symbol[0], 0);

    // A built line already holds the exchange code as its second value, not a suffix, and has no
    // quotes.
    ParseQuoteLine(u"ABC,T,1.5");
    EXPECT_EQ(Show(QuoteTable[0].Symbol), "ABC");
    EXPECT_EQ(Show(QuoteTable[0].Exchange), "T");
    EXPECT_EQ(Show(QuoteTable[0].PrevClose), "1.5");
    EXPECT_EQ(Show(QuoteTable[0].EPS), "");
    EXPECT_EQ(Show(QuoteTable[0].SharesOut), "");

    // A symbol of 10 characters matches the 9 a row holds of it.
    SetRow(1, u"ABCDEFGHI", u"U");
    // The symbol is cut to ABCDEFGHI before it is compared, so it finds row 1 instead of adding a
    // row.
    ParseQuoteLine(u"ABCDEFGHIJ,U,2");
    EXPECT_TRUE(QuoteRowMatched);
    EXPECT_EQ(Show(QuoteTable[1].PrevClose), "2");
    EXPECT_EQ(QuoteTable[2].Symbol[0], 0);
}

// A key longer than its field is stored cut; the same answer again must
// find that row, however often it comes.
TEST_F(ParserTest, SameAnswerAgainAddsNoRow)
{
    // In "RY.TO"X the suffix gives T and the X after the quote joins it, so the code reads TX and
    // is stored as T. If the uncut key were compared with the stored one, every repeat would add a
    // row.
    struct Case {
        const char* what;
        std::string answer;
        int rows;  // after the first parse
    } cases[] = {
        {"a symbol of 10 characters", "\"ABCDEFGHIJ\",1,e,r,5,c,p,v,j1,k,j,d,t,g,h,n,1\r\n", 1},
        {"a symbol of 12 characters", "\"ABCDEFGHIJKL\",1,e,r,5,c,p,v,j1,k,j,d,t,g,h,n,1\r\n", 1},
        {"a code of two characters", "\"RY.TO\"X,1,e,r,5,c,p,v,j1,k,j,d,t,g,h,n,1\r\n", 1},
        {"both, beside a plain line",
         std::string("\"ABCDEFGHIJ.TO\"X,1,e,r,5,c,p,v,j1,k,j,d,t,g,h,n,1\r\n") + kMsftLine, 2},
    };
    for (const Case& c : cases) {
        SetUp();
        Parse(c.answer);
        int rows = 0;
        while (rows < MAX_QUOTES && QuoteTable[rows].Symbol[0] != 0)
            rows++;
        ASSERT_EQ(rows, c.rows) << c.what;
        // The table is kept after the first parse, and three repeats must leave it the same in
        // every byte, not just in the number of rows.
        std::vector<QuoteRecord> first(QuoteTable, QuoteTable + MAX_QUOTES);
        for (int again = 0; again < 3; again++)
            Parse(c.answer);
        EXPECT_TRUE(QuoteRowMatched) << c.what;
        EXPECT_EQ(memcmp(first.data(), QuoteTable, sizeof QuoteTable), 0) << c.what << ": the rows are as before";
    }
    SetUp();
    ParseQuoteLine(u"ABC,UU,1");
    ParseQuoteLine(u"ABC,UU,2");
    EXPECT_EQ(Show(QuoteTable[0].Exchange), "U");
    EXPECT_EQ(Show(QuoteTable[0].PrevClose), "2");
    EXPECT_EQ(QuoteTable[1].Symbol[0], 0);
}

// The rules read plainly, on a table of its own: each line built in an
// all-zero buffer of 1024 units, its length found by its terminator, and
// its row found by a walk from row 0. ParseAnswer must agree with it on
// every answer and every table.
namespace plain {

// Works on a table the caller owns and keeps a match flag of its own, so it never touches the
// globals that ParseAnswer writes. Answer turns the bytes into lines of the form
// symbol,code,values, and Line stores one of them.
struct Parser {
    QuoteRecord* table;
    BOOL matched = FALSE;
    WCHAR line[1024] = {};
    int length = 0;
    BOOL full = FALSE;

    // The cast to signed char makes the sign extension the same whether plain char is signed or
    // not.
    static WCHAR Widen(char byte) { return WCHAR(SHORT(static_cast<signed char>(byte))); }
    // At most 1023 units are stored, so line[1023] remains the zero that ends the text. Further
    // units are dropped and leave only the mark in full.
    void Put(WCHAR unit)
    {
        if (length < 1023)
            line[length++] = unit;
        else
            full = TRUE;
    }
    // matched is left alone, because it covers the whole answer and not one line.
    void Clear()
    {
        std::memset(line, 0, sizeof line);
        length = 0;
        full = FALSE;
    }
    // Positions past the end read as zero, so the values a short line lacks come out empty without
    // a test in the callers.
    static WCHAR At(const WCHAR* l, int n, int p) { return p < n ? l[p] : 0; }
    // Returns how far the value reaches, without its comma; the caller adds 1 for that. With a
    // limit and capacity of 10, the text 12345678901 has 10 units taken and 9 stored, and 11 is
    // returned, so the next value starts in its place. The first unit is taken before any test for
    // a comma.
    static int Field(const WCHAR* l, int n, int p, int limit, WCHAR* field, int capacity)
    {
        int taken = 1;
        while (taken < limit && At(l, n, p + taken) != u',')
            taken++;
        // A value longer than its field is passed up to its comma.
        int passed = taken;
        if (taken == limit)
            while (p + passed < n && At(l, n, p + passed) != u',')
                passed++;
        int k = 0;
        for (; k < taken && k < capacity - 1; k++)
            field[k] = At(l, n, p + k);
        // The rest of the field is zeroed, not just ended, because the tables are later compared
        // byte for byte.
        for (; k < capacity; k++)
            field[k] = 0;
        return passed;
    }
    static void Copy(WCHAR* field, int capacity, const WCHAR* text)
    {
        int k = 0;
        for (; k < capacity - 1 && text[k] != 0; k++)
            field[k] = text[k];
        for (; k < capacity; k++)
            field[k] = 0;
    }
// The capacity comes from sizeof, so the macro works only on array members; with a pointer it
// would give the pointer's size.
#define PLAIN_FIELD(member) member, int(sizeof(member) / sizeof(WCHAR))
    void Line(const WCHAR* l)
    {
        if (l[0] == 0)
            return;
        // A zero byte that came with the answer ends the line here, and all values after it are
        // empty.
        int n = int(wcslen(l));
        // The record is not initialised, but Field writes every unit of the two keys, and nothing
        // else in it is read.
        QuoteRecord key;
        int p = 0;
        p += Field(l, n, p, 10, PLAIN_FIELD(key.Symbol)) + 1;
        p += Field(l, n, p, 2, PLAIN_FIELD(key.Exchange)) + 1;
        QuoteRecord* target = nullptr;
        int row = 0;
        // The first match wins when a key stands in the table twice. Without a match, row ends at
        // the first empty row, where the new one goes, or at MAX_QUOTES when the table is full.
        for (; row < MAX_QUOTES && table[row].Symbol[0] != 0; row++)
            if (wcsncmp(table[row].Symbol, key.Symbol, 10) == 0 && wcsncmp(table[row].Exchange, key.Exchange, 2) == 0) {
                target = &table[row];
                matched = TRUE;
                break;
            }
        if (!target) {
            if (row >= MAX_QUOTES)
                return;
            target = &table[row];
            Copy(PLAIN_FIELD(target->Symbol), key.Symbol);
            Copy(PLAIN_FIELD(target->Exchange), key.Exchange);
            wcscpy(target->Reserved, u"*");
        }
        WCHAR* const fields[] = {target->PrevClose, target->EPS,       target->PER,         target->LastPrice,
                                 target->Change,    target->PctChange, target->Volume,      target->MarketCap,
                                 target->YearHigh,  target->YearLow,   target->LastTrdDate, target->LastTrdTime,
                                 target->LowPrice,  target->HighPrice};
        // Each width serves both as the limit and as the capacity of the field at the same place
        // in the list above, so the two arrays have to stay in step.
        const int widths[] = {10, 10, 10, 10, 10, 10, 15, 15, 10, 10, 11, 10, 10, 10};
        for (int f = 0; f < 14; f++)
            p += Field(l, n, p, widths[f], fields[f], widths[f]) + 1;
        // No 1 is added for the comma after the name, because the loop over the shares skips
        // commas anyway.
        int shares = p + Field(l, n, p, 20, PLAIN_FIELD(target->CoName));
        // Only the characters kept are changed: NAME # ONE is stored with three spaces between its
        // words.
        for (int i = 0; target->CoName[i] != 0; i++)
            if (target->CoName[i] == u'#')
                target->CoName[i] = u' ';
        int kept = 0;
        // Commas and spaces do not count, so 10,800,000,000 becomes 11 digits. Up to 15 others are
        // looked at and 14 stored. The end of the line at i == n reads as zero and is counted too,
        // which does no harm as the tail is zeroed after it.
        for (int i = shares; i <= n && kept < 15; i++) {
            WCHAR c = At(l, n, i);
            if (c == u',' || c == u' ')
                continue;
            if (kept < 14)
                target->SharesOut[kept] = c;
            kept++;
        }
        for (int i = kept < 14 ? kept : 14; i < 15; i++)
            target->SharesOut[i] = 0;
    }
#undef PLAIN_FIELD
    void Answer(const char* a, DWORD count)
    {
        Clear();
        DWORD d = 0;
        auto lineEnd = [](char c) { return c == '\r' || c == '\n'; };
        while (d < count) {
            // A blank line: its end alone is passed.
            if (lineEnd(a[d])) {
                // Stepping two bytes over a lone line end would swallow the opening quote of the
                // next line, so only a CR LF pair counts as two.
                d += a[d] == '\r' && d + 1 < count && a[d + 1] == '\n' ? 2 : 1;
                continue;
            }
            BOOL store = TRUE;
            // The byte at d is passed unread, as the place of the opening quote. An answer with
            // nothing after it stores nothing.
            DWORD i = d + 1;
            if (i >= count)
                break;
            DWORD symbol = i;
            // The first byte of the symbol is taken even when it is a dot or a quote. That is why
            // the check of the symbol further down also looks for a quote.
            if (!lineEnd(a[i]))
                Put(Widen(a[i++]));
            for (; i < count && a[i] != '.' && a[i] != '"' && !lineEnd(a[i]); i++)
                Put(Widen(a[i]));
            if (i >= count)
                break;
            // A line that ends inside its symbol or suffix stores nothing.
            if (lineEnd(a[i])) {
                d = i + 2;
                Clear();
                continue;
            }
            // Nor does one whose symbol no request could carry.
            if (i == symbol)
                store = FALSE;
            // Spaces, control characters and bytes from 0x7F up are refused as well, so NEW CO is
            // never stored. The rest of the line is still read, to find where the next one starts.
            for (DWORD k = symbol; k < i; k++)
                if ((unsigned char)a[k] < 0x21 || (unsigned char)a[k] >= 0x7F || a[k] == '"')
                    store = FALSE;
            Put(u',');
            DWORD rest;
            if (a[i] == '"') {
                Put(u'U');
                Put(u',');
                // The closing quote and the comma after it are both passed, as the comma has just
                // been put.
                rest = i + 2;
            } else {
                // Four units at most are kept and the fifth stays zero. The compare stops at a
                // terminator or after four, so TW does not match TWO, and case counts.
                WCHAR suffix[5] = {};
                DWORD end = i + 1;
                for (int k = 0; end < count && a[end] != '"' && !lineEnd(a[end]); end++)
                    if (k < 4)
                        suffix[k++] = Widen(a[end]);
                if (end < count && lineEnd(a[end])) {
                    d = end + 2;
                    Clear();
                    continue;
                }
                int row = 0;
                while (row < EXCHANGE_COUNT && wcsncmp(ExchangeTable[row].Suffix, suffix, 4) != 0)
                    row++;
                if (row < EXCHANGE_COUNT)
                    Put(ExchangeTable[row].Code[0]);
                else
                    store = FALSE;
                // Here the closing quote is still ahead and the loop below drops it. The comma
                // behind it is then copied as the one that follows the code.
                rest = end;
            }
            // The mark is tested before the values are copied, so only a symbol that overflows the
            // buffer loses the line. Values that overflow it are just cut.
            if (full)
                store = FALSE;
            DWORD j = rest;
            if (j < count) {
                // Quotes are dropped but do not protect a comma: "A, B" becomes two values.
                do {
                    if (a[j] != '"')
                        Put(Widen(a[j]));
                    j++;
                } while (j < count && a[j] != '\n' && a[j] != '\r');
            }
            // Two bytes are passed for CR LF whatever the line end really is, which is what the
            // LineEnds test sees with a lone LF.
            d = j + 2;
            if (store)
                Line(line);
            Clear();
        }
    }
};

}  // namespace plain

// Answers and tables made at random from pieces that touch every rule:
// keys the table holds once, twice or not at all, suffixes known and
// unknown, fields short, long, quoted, empty or holding a zero byte, every
// kind of line end, and answers cut anywhere; between answers rows are
// added and removed as the other commands do.
TEST_F(ParserTest, AgreesWithAPlainReadingOfTheRules)
{
    // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 random(20240611);
    // Gives 0 to n - 1; n must not be 0, as the remainder would be undefined.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // The first ten can stand in a table, and pick(10) below draws keys from them alone; new
    // entries for answers only belong behind them. Most of the others hold a byte for which a line
    // is refused.
    const char* const symbols[] = {"MSFT", "IBM",  "RY",     "S1",        "S2",   "ABCDEFGHI", "ABCDEFGHIJK",
                                   "^DJI", "msft", "B",      "NEW CO",    "T\tAB", "\xC9T",     "\"Q",
                                   "",     "X\x7F", "\r\nRY", "\x01"};
    const char* const suffixes[] = {"", "", "", ".TO", ".V", ".SA", ".TWO", ".XX", ".", ".to"};
    // The piece with a zero byte needs its length of 3, or the string would end at the zero. Its
    // literal is split so that the 2 is not read as part of the octal escape.
    const std::string pieces[] = {"27.15",
                                  "1",
                                  "",
                                  "\"+0.92%\"",
                                  "\"A, B\"",
                                  "10,237,000,000",
                                  " 1 000 ",
                                  "\"NAME # ONE\"",
                                  "\xE9\x80",
                                  std::string("4\0"
                                              "2",
                                              3),
                                  "123456789012345678",
                                  "\"\"",
                                  "x",
                                  "123456789",
                                  "1234567890",
                                  "12345678901",
                                  "ABCDEFGHIJKLMNOPQRS",
                                  "ABCDEFGHIJKLMNOPQRST",
                                  "\"ABCDEFGHIJKLMNOPQRSTU\"",
                                  "\xFF\x80\x7F\xC0\xE9z\x81\x90"};
    const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "", "\r\n\r\n"};
    std::vector<QuoteRecord> theirs(MAX_QUOTES);
    for (int round = 0; round < 400; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round % 20 == 0) {
            // A fresh table, with some keys twice.
            SetUp();
            // One fresh table in five is full, to reach the rule that drops new symbols. The first
            // 30 rows draw from ten keys and so repeat them, while later rows are named by their
            // number.
            int rows = pick(5) == 0 ? MAX_QUOTES : pick(40);
            for (int r = 0; r < rows; r++) {
                std::string s = r < 30 ? symbols[pick(10)] : "T" + std::to_string(r);
                SetRow(r, std::u16string(s.begin(), s.end()).substr(0, 9), pick(4) ? u"U" : u"T");
            }
        } else if (pick(3) == 0 && QuoteTable[0].Symbol[0] != 0) {
            // The test of row 0 above keeps the count from being 0, which pick could not take.
            DeleteQuoteRow(pick(QuoteCount()));
        } else if (pick(3) == 0) {
            std::string s = symbols[pick(10)];
            AddQuoteRow(std::u16string(s.begin(), s.end()).substr(0, 9).c_str(), pick(2) ? u"U" : u"T", u"1");
        }
        std::string answer;
        for (int lines = pick(30); lines > 0; lines--) {
            answer += std::string("\"") + symbols[pick(int(std::size(symbols)))] + suffixes[pick(10)] + "\"";
            // Up to 21 values are written, fewer or more than a record has fields for.
            for (int f = 0, n = pick(22); f < n; f++)
                answer += "," + pieces[pick(int(std::size(pieces)))];
            // One line in 40 gets 1100 digits more, enough to overflow the buffer of 1024 units.
            if (pick(40) == 0)
                answer += std::string(1100, '9');
            answer += ends[pick(7)];
        }
        std::vector<char> bytes(answer.begin(), answer.end());
        // One answer in six is cut at a random byte. The bytes beyond count stay in the buffer, so
        // a parser that read on would give a different table.
        DWORD count = pick(6) == 0 && !bytes.empty() ? DWORD(pick(int(bytes.size()))) : DWORD(bytes.size());

        // The copy is taken before either parser runs, and both flags start from the same random
        // value, so any difference comes from the parsing.
        std::copy(QuoteTable, QuoteTable + MAX_QUOTES, theirs.begin());
        plain::Parser reference{theirs.data()};
        reference.matched = QuoteRowMatched = pick(2);
        reference.Answer(bytes.data(), count);
        ParseAnswer(bytes.empty() ? nullptr : bytes.data(), count);
        ASSERT_EQ(QuoteRowMatched, reference.matched);
        // All bytes of a record count, also those behind the terminators, so text left over from a
        // longer old value is a failure.
        for (int r = 0; r < MAX_QUOTES; r++)
            ASSERT_EQ(std::memcmp(&QuoteTable[r], &theirs[r], sizeof(QuoteRecord)), 0)
                << "row " << r << ": " << Show(QuoteTable[r].Symbol) << " against " << Show(theirs[r].Symbol)
                << "\nanswer: " << answer.substr(0, count);
    }
}

}  // namespace
