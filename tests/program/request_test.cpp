// The request builder: request texts, batches of 50 and next start indexes;
// and the fields it asks for, as the quote service answers them.
#include "retrieval/parser.h"
#include "retrieval/request.h"
#include "watchlist/quotes.h"

#include "market.h"
#include "service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

const std::u16string kPrefix = u"/d/quotes.csv?s=\"";
const std::u16string kTail = u"\"&d=t&f=sperl1c1p2vj1kjd1t1ghnj2";

class RequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (QuoteRecord& r : QuoteTable)
            r = QuoteRecord{};
    }
    static void SetRow(int row, const std::u16string& symbol, const std::u16string& code)
    {
        symbol.copy(QuoteTable[row].Symbol, 9);
        code.copy(QuoteTable[row].Exchange, 1);
    }
    static std::u16string Symbol(int i)
    {
        return u"S" + std::u16string(1, char16_t(u'A' + i / 26 % 26)) + char16_t(u'A' + i % 26) + u"X";
    }
    // Fills rows 0..n-1 with distinct home-exchange symbols.
    static void Fill(int n)
    {
        for (int i = 0; i < n; i++)
            SetRow(i, Symbol(i), u"U");
    }
    static std::u16string Expected(int from, int to)
    {
        std::u16string text = kPrefix;
        for (int i = from; i < to; i++)
            text += (i > from ? u"," : u"") + Symbol(i);
        return text + kTail;
    }
    static std::u16string Build(int start, int& next)
    {
        WCHAR request[1024] = {};
        next = BuildQuoteRequest(request, start);
        return request;
    }
};

std::string Show(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST_F(RequestTest, TwoSymbolExample)
{
    SetRow(0, u"MSFT", u"U");
    SetRow(1, u"ABC", u"T");
    int next = 0;
    EXPECT_EQ(Show(Build(0, next)), Show(kPrefix + u"MSFT,ABC.TO" + kTail));
    EXPECT_EQ(next, 200);
}

// Table sizes around the batch size and the table's capacity: each case
// lists the batches a refresh sends, as (start, end) row ranges.
TEST_F(RequestTest, Batches)
{
    struct Case {
        int rows;
        std::vector<std::pair<int, int>> batches;
    } cases[] = {
        {1, {{0, 1}}},
        {49, {{0, 49}}},
        {50, {{0, 50}}},
        {51, {{0, 50}, {50, 51}}},
        {120, {{0, 50}, {50, 100}, {100, 120}}},
        {200, {{0, 50}, {50, 100}, {100, 150}, {150, 200}}},
    };
    for (const Case& c : cases) {
        SetUp();
        Fill(c.rows);
        int start = 0;
        for (size_t b = 0; b < c.batches.size(); b++) {
            int next = 0;
            std::u16string text = Build(start, next);
            EXPECT_EQ(Show(text), Show(Expected(c.batches[b].first, c.batches[b].second)))
                << c.rows << " rows, batch " << b;
            int expectedNext = b + 1 < c.batches.size() ? c.batches[b + 1].first : 200;
            EXPECT_EQ(next, expectedNext) << c.rows << " rows, batch " << b;
            start = next;
        }
    }
}

TEST_F(RequestTest, SuffixesByCode)
{
    struct Case {
        const char16_t* code;
        const char16_t* sent;
    } cases[] = {
        {u"U", u"ZZ"},  // home exchange: bare
        {u"E", u"ZZ"},  // a code of no row: bare
        {u"C", u"ZZ"},  // the old Canada code is unknown here
        {u"", u"ZZ"},      {u"T", u"ZZ.TO"}, {u"a", u"ZZ.SA"},  {u"A", u"ZZ.AX"},
        {u"X", u"ZZ.TWO"}, {u"G", u"ZZ.L"},  {u"1", u"ZZ.CBT"},
    };
    for (const Case& c : cases) {
        SetUp();
        SetRow(0, u"ZZ", c.code);
        int next = 0;
        EXPECT_EQ(Show(Build(0, next)), Show(kPrefix + c.sent + kTail)) << "code \"" << Show(c.code) << "\"";
    }
}

TEST_F(RequestTest, SymbolsGoUnescaped)
{
    SetRow(0, u"^DJI", u"U");
    SetRow(1, u"BRK-A", u"U");
    SetRow(2, u"RY", u"T");
    int next = 0;
    EXPECT_EQ(Show(Build(0, next)), Show(kPrefix + u"^DJI,BRK-A,RY.TO" + kTail));
}

// Rows whose symbols the service would refuse are passed over: they take
// no place in a batch, and a batch starts only where a row it can carry
// is; with none left the request asks for nothing.
TEST_F(RequestTest, SymbolsNoRequestCanCarryAreLeftOut)
{
    const std::u16string odd[] = {u"NEW CO", u"A\tB", u"\n", u"X\"Y", u"\u00C9T", u"Q\u007F", u"\u0001"};
    for (const std::u16string& symbol : odd) {
        SetUp();
        // 50 symbols, an odd one among them, then one more, then odd ones.
        Fill(51);
        for (int i = 51; i > 20; i--)
            QuoteTable[i] = QuoteTable[i - 1];
        QuoteTable[20] = QuoteRecord{};
        SetRow(20, symbol, u"U");
        SetRow(52, symbol, u"T");
        SetRow(53, symbol, u"U");
        int next = 0;
        std::u16string text = Build(0, next);
        std::u16string expected = kPrefix;
        for (int i = 0; i < 51; i++)
            if (i != 20)
                expected += (i > 0 ? u"," : u"") + std::u16string(QuoteTable[i].Symbol);
        EXPECT_EQ(Show(text), Show(expected + kTail)) << Show(symbol);
        EXPECT_FALSE(QuoteRequestIsEmpty(text.c_str()));
        EXPECT_EQ(next, 51) << Show(symbol);
        text = Build(next, next);
        EXPECT_EQ(Show(text), Show(kPrefix + QuoteTable[51].Symbol + kTail)) << Show(symbol);
        EXPECT_EQ(next, 200) << "the odd rows after it start no batch";
        EXPECT_TRUE(QuoteRequestIsEmpty(Build(52, next).c_str()));
        EXPECT_EQ(next, 200);
    }
}

TEST_F(RequestTest, StartAtEmptyRowGivesNoSymbols)
{
    Fill(3);
    int next = 0;
    EXPECT_EQ(Show(Build(3, next)), Show(kPrefix + kTail));
    EXPECT_EQ(next, 200);
}

// The longest request: 50 symbols of 9 characters with 3-character
// suffixes is 748 characters.
TEST_F(RequestTest, LongestRequest)
{
    for (int i = 0; i < 60; i++)
        SetRow(i, u"ABCDEFG" + Symbol(i).substr(1, 2), u"X");
    int next = 0;
    std::u16string text = Build(0, next);
    EXPECT_EQ(text.size(), 748u);
    EXPECT_EQ(next, 50);
    EXPECT_EQ(text.substr(kPrefix.size(), 14), u"ABCDEFGAA.TWO,");
}

// The record table's tags against the quote service's own: each field's
// tag is the service's tag of that field, the service takes the request's
// tags, and each field the parser stores from the answer is what the
// service answers for that field alone. Every value of the quote differs
// from the others, so a value stored in another field shows.
TEST_F(RequestTest, EveryFieldAskedForIsStoredWhereTheServiceAnswersIt)
{
    const struct {
        int field;
        quoted::Tag tag;
    } kServiceTags[] = {
        {QuoteFieldSymbol, quoted::Tag::Symbol},
        {QuoteFieldPrevClose, quoted::Tag::PrevClose},
        {QuoteFieldEPS, quoted::Tag::Eps},
        {QuoteFieldPER, quoted::Tag::Per},
        {QuoteFieldLastPrice, quoted::Tag::Last},
        {QuoteFieldChange, quoted::Tag::Change},
        {QuoteFieldPctChange, quoted::Tag::PctChange},
        {QuoteFieldVolume, quoted::Tag::Volume},
        {QuoteFieldMarketCap, quoted::Tag::MarketCap},
        {QuoteFieldYearHigh, quoted::Tag::YearHigh},
        {QuoteFieldYearLow, quoted::Tag::YearLow},
        {QuoteFieldLastTrdDate, quoted::Tag::Date},
        {QuoteFieldLastTrdTime, quoted::Tag::Time},
        {QuoteFieldLowPrice, quoted::Tag::Low},
        {QuoteFieldHighPrice, quoted::Tag::High},
        {QuoteFieldCoName, quoted::Tag::Name},
        {QuoteFieldSharesOut, quoted::Tag::Shares},
    };
    ASSERT_EQ(std::size(kServiceTags), size_t(QuoteAnswerPlaces()));

    setenv("TZ", "UTC", 1);
    tzset();
    SetRow(0, u"MSFT", u"U");
    int next = 0;
    std::string target = Show(Build(0, next));
    std::vector<quoted::Tag> tags;
    std::string error;
    ASSERT_TRUE(quoted::parseTags(target.substr(target.find("&f=") + 3), tags, error)) << error;
    ASSERT_EQ(tags.size(), size_t(QuoteAnswerPlaces()));

    quoted::Quote q;
    q.available = true;
    q.name = "FIELD TEST CO";
    q.prevClose = 10.00;
    q.last = 12.34;
    q.low = 11.50;
    q.high = 12.75;
    q.yearLow = 8.25;
    q.yearHigh = 14.50;
    q.eps = 1.11;
    q.volume = 123456;
    q.shares = 4567890123;
    q.tradeTime = 1732190400 + 3 * 3600 + 17 * 60;
    std::string answer = quoted::quoteLine("MSFT", q, tags);
    SetUp();
    ParseAnswer(answer.data(), DWORD(answer.size()));

    std::vector<std::string> seen;
    for (const auto& [field, tag] : kServiceTags) {
        const QuoteRecordField& f = QuoteRecordFields[field];
        std::string tagText = Show(f.Tag);
        std::vector<quoted::Tag> one;
        ASSERT_TRUE(quoted::parseTags(tagText, one, error)) << error;
        EXPECT_EQ(one, std::vector<quoted::Tag>{tag}) << tagText << ": the service's tag of another field";
        std::string alone;
        for (char c : quoted::quoteLine("MSFT", q, {tag}))
            if (c != '"' && c != '\r' && c != '\n' && !(field == QuoteFieldSharesOut && (c == ',' || c == ' ')))
                alone += c;
        alone = alone.substr(0, size_t(f.Width - 1));
        EXPECT_EQ(Show(QuoteFieldText(&QuoteTable[0], field)), alone) << tagText << " in " << answer;
        for (const std::string& other : seen)
            EXPECT_NE(other, alone) << tagText << ": two fields answer alike";
        seen.push_back(alone);
    }
}

}  // namespace
