// The quote service without its socket: request targets, error answers,
// the CSV lines and their values, the simulated and the file market, the
// command line.
#include "market.h"
#include "options.h"
#include "service.h"

#include "exchanges/exchanges.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace quoted;

// Checks the quote service by calling its functions directly. The fixture makes a seeded simulated
// market for each test; targets built from a symbol list and tags go through respond(), and the
// answer is cut into lines and fields that are compared by index. Those indexes follow the order
// of the tags below: 0 is the symbol, 1 the previous close, 4 the last price, 15 the name, 16 the
// shares, so a change to the tag string shifts them. Other tests hand quotes to quoteLine(), text
// files to loadFileMarket() and argument lists to parseOptions().
const char kTags[] = "sperl1c1p2vj1kjd1t1ghnj2";
// A whole minute in the middle of a UTC day: 30 seconds on is still the same minute, 60 seconds on
// is the next, and 12 hours back is midnight.
const time_t kNoon = 1732190400;  // 2024-11-21 12:00 UTC

class QuotedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Expected dates and times are written in UTC, so the zone is set before any time is
        // formatted, and tzset() makes the C library take it up. Otherwise "10:10pm" for 22:10 UTC
        // would depend on the machine's zone.
        setenv("TZ", "UTC", 1);
        tzset();
        // The determinism test makes a second market from this same seed and expects equal
        // answers, so the two numbers must change together.
        market = makeSimMarket(7);
    }
    // Sends a GET without a body, at noon unless told otherwise. Tests that need another method, a
    // body or another market call respond() themselves.
    Response Get(const std::string& target, time_t now = kNoon) { return respond(*market, "GET", target, false, now); }
    // Puts the whole list inside one pair of raw double quotes and escapes nothing, so a stray
    // space, an empty symbol or a byte above 0x7F reaches the service as written.
    static std::string Target(const std::string& symbols, const std::string& tags = kTags)
    {
        return "/d/quotes.csv?s=\"" + symbols + "\"&d=t&f=" + tags;
    }
    std::unique_ptr<Market> market;
};

// Splits an answer line as a reader of the format would: fields by ",",
// commas inside double quotes kept; the shares figure after the 16th
// field is the rest of the line.
std::vector<std::string> Fields(const std::string& line)
{
    // Starts with one empty field so that the first character has somewhere to go; an empty line
    // therefore gives one empty field, not none.
    std::vector<std::string> out(1);
    bool inQuotes = false;
    for (char c : line) {
        // The quote only flips the state here and is still appended below, so fields keep their
        // quotes and tests compare against "\"BP PLC\"", quotes included.
        if (c == '"')
            inQuotes = !inQuotes;
        // With 17 fields begun, further commas are plain text: "...,\"BP PLC\",1,234,567" leaves
        // "1,234,567" whole in field 16.
        if (c == ',' && !inQuotes && out.size() < 17)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Cuts a body at each CR LF. A body that ends in CR LF gives no empty last line, so the number of
// lines equals the number of answered symbols.
std::vector<std::string> Lines(const std::string& body)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find("\r\n", start);
        if (end == std::string::npos) {
            // A tail without its CR LF is kept but marked, so a comparison with the expected line
            // fails and shows why.
            lines.push_back(body.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(body.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Reads the number at the front and stops at the first character that does not belong to it:
// "-5.00%" gives -5. A leading double quote would give 0, so callers skip it first.
double Number(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

TEST_F(QuotedTest, BadRequestsGetClearErrors)
{
    // One bad request, with the status it must get and a piece of the message. In the last two
    // rows "/d/quotes.csv?s=" takes 16 characters, so the targets are 4096 and 4097 long: the
    // first passes the length limit and fails on its overlong symbol, the second is refused for
    // its length with 414.
    struct Case {
        const char* method;
        std::string target;
        bool body;
        int status;
        const char* says;
    } cases[] = {
        {"GET", "/d/other.csv?s=MSFT", false, 404, "no such page"},
        {"GET", "/", false, 404, "no such page"},
        {"POST", Target("MSFT"), false, 405, "not allowed"},
        {"DELETE", Target("MSFT"), false, 405, "not allowed"},
        {"GET", Target("MSFT"), true, 400, "no body"},
        {"GET", "/d/quotes.csv?d=t&f=sl1", false, 400, "missing symbol list"},
        {"GET", "/d/quotes.csv", false, 400, "missing symbol list"},
        {"GET", "/d/quotes.csv?s=\"MSFT,IBM&f=sl1", false, 400, "unterminated"},
        {"GET", "/d/quotes.csv?s=\"&f=sl1", false, 400, "unterminated"},
        {"GET", "/d/quotes.csv?s=%22MSFT&f=sl1", false, 400, "unterminated"},
        {"GET", "/d/quotes.csv?s=\"\"&f=sl1", false, 400, "empty symbol list"},
        {"GET", Target("MSFT,,IBM"), false, 400, "empty symbol at position 2"},
        {"GET", Target("MS FT"), false, 400, "bad character"},
        {"GET", Target("MS\x80T"), false, 400, "bad character"},
        {"GET", Target(std::string(33, 'A')), false, 400, "longer than 32"},
        {"GET", Target("MSFT", "sl1x"), false, 400, "unknown format tag \"x\""},
        {"GET", Target("MSFT", "sl9"), false, 400, "unknown format tag \"l9\""},
        {"GET", "/d/quotes.csv?s=MSFT&f=", false, 400, "empty format"},
        {"GET", "/d/quotes.csv?s=%4&f=sl1", false, 400, "broken %-escape"},
        {"GET", "/d/quotes%2.csv", false, 400, "broken %-escape"},
        {"GET", "d/quotes.csv?s=MSFT", false, 400, "must start with"},
        {"GET", "*", false, 400, "must start with"},
        {"GET", "/d/quotes.csv?s=" + std::string(4096 - 16, 'A'), false, 400, "longer than 32"},
        {"GET", "/d/quotes.csv?s=" + std::string(4097 - 16, 'A'), false, 414, "longer than 4096"},
    };
    for (const Case& c : cases) {
        Response r = respond(*market, c.method, c.target, c.body, kNoon);
        // Only the first 80 characters go into failure messages, since two of the targets run to
        // about 4 KB.
        std::string shown = std::string(c.method) + " " + c.target.substr(0, 80);
        EXPECT_EQ(r.status, c.status) << shown << "\n" << r.body;
        EXPECT_NE(r.body.find(c.says), std::string::npos) << shown << "\n" << r.body;
        EXPECT_EQ(r.body.substr(r.body.size() - 2), "\r\n") << shown;
    }
    // Wrong method and a body at once: the answer must still lead with the Allow header. The check
    // for empty headers comes first because headers[0] needs an element.
    Response r = respond(*market, "POST", Target("MSFT"), true, kNoon);
    ASSERT_FALSE(r.headers.empty());
    EXPECT_EQ(r.headers[0].first, "Allow");
}

TEST_F(QuotedTest, SymbolCountLimit)
{
    // Makes "S0,S1,S2" for 3. Even 201 such names take only 894 characters, well under the 4096
    // allowed for a target, so the refusal below can come only from the count.
    auto list = [](int n) {
        std::string s;
        for (int i = 0; i < n; i++)
            s += (i ? "," : "") + std::string("S") + std::to_string(i);
        return s;
    };
    Response ok = Get(Target(list(200), "sl1"));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(Lines(ok.body).size(), 200u);
    // One symbol too many refuses the whole request; the answer is not cut down to the first 200.
    Response tooMany = Get(Target(list(201), "sl1"));
    EXPECT_EQ(tooMany.status, 400);
    EXPECT_NE(tooMany.body.find("too many symbols"), std::string::npos);
}

// The handheld sends the quotes and "^" raw; a browser or a careful client
// escapes them. Quoting each symbol on its own is taken too.
TEST_F(QuotedTest, RawAndEscapedFormsAgree)
{
    const std::string expected = Get(Target("MSFT,^DJI,RY.TO")).body;
    // Guards the baseline: were it an error answer, every form could fail in the same way and
    // still compare equal.
    ASSERT_EQ(Lines(expected).size(), 3u);
    // The forms differ in upper-case and lower-case hex digits, an escaped dot, quotes around the
    // list, around each symbol or absent, a missing d parameter, the order of the parameters, and
    // a full URL in place of a path.
    const std::string forms[] = {
        "/d/quotes.csv?s=%22MSFT%2C%5EDJI%2CRY.TO%22&d=t&f=" + std::string(kTags),
        "/d/quotes.csv?s=%22MSFT%2c%5edji%2CRY%2ETO%22&d=t&f=" + std::string(kTags),
        "/d/quotes.csv?s=\"MSFT\",\"^DJI\",\"RY.TO\"&d=t&f=" + std::string(kTags),
        "/d/quotes.csv?s=MSFT,^DJI,RY.TO&f=" + std::string(kTags),
        "/d/quotes.csv?f=" + std::string(kTags) + "&d=t&s=\"MSFT,^DJI,RY.TO\"",
        "http://quotes.example/d/quotes.csv?s=\"MSFT,^DJI,RY.TO\"&d=t&f=" + std::string(kTags),
    };
    for (const std::string& target : forms) {
        Response r = Get(target);
        EXPECT_EQ(r.status, 200) << target;
        std::string body = r.body;
        // The lower-case "^dji" form is echoed as sent, with the same values.
        if (target.find("%5edji") != std::string::npos) {
            // Six characters are swapped for six, so the comparison below still covers all the
            // other bytes. The assertion must come before replace(), which throws when handed
            // npos.
            size_t at = body.find("\"^dji\"");
            ASSERT_NE(at, std::string::npos) << body;
            body.replace(at, 6, "\"^DJI\"");
        }
        EXPECT_EQ(body, expected) << target;
    }
}

// Every line: the symbol as requested, in request order, 16 values of at
// least one character, single-byte printable text, CR LF at the end, a
// name without commas and the shares figure last with separators.
TEST_F(QuotedTest, LinesKeepTheContract)
{
    // The checks after the loop pick entries 13, 14 and 15 by position, so new symbols belong at
    // the end. Known, unknown, lower-case and index symbols are mixed because the line format must
    // hold for all of them.
    const std::vector<std::string> symbols = {"MSFT",  "msft",   "IBM",     "^DJI",  "^GSPC",  "RY.TO",
                                              "BP.L",  "SAP.DE", "0005.HK", "ZZTOP", "A_B-C=", "ERIC-B.ST",
                                              "X.TWO", "Q.USA",  "RY.XX",   "BRK.B", "^ZZZ",   "penny.V"};
    std::string list;
    for (const std::string& s : symbols)
        list += (list.empty() ? "" : ",") + s;
    Response r = Get(Target(list));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.contentType, "text/csv");
    EXPECT_EQ(r.body.substr(r.body.size() - 2), "\r\n");
    // Read as unsigned char, so that a failing byte above 0x7F is printed as 128 to 255 and not as
    // a negative number.
    for (unsigned char c : r.body)
        ASSERT_TRUE((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n') << int(c);

    std::vector<std::string> lines = Lines(r.body);
    ASSERT_EQ(lines.size(), symbols.size());
    // Accepts "950" and "7,430,000,000" but not "1234" or "12,34": after the first one to three
    // digits, each group needs a comma and exactly three more. regex_match() tests the whole
    // field, so nothing may trail it.
    const std::regex shares("N/A|[0-9]{1,3}(,[0-9]{3})*");
    for (size_t i = 0; i < lines.size(); i++) {
        std::vector<std::string> f = Fields(lines[i]);
        // Fields() never gives more than 17, so this catches lines with too few. Surplus commas
        // end up in the last field, where the pattern for shares has to accept them.
        ASSERT_EQ(f.size(), 17u) << lines[i];
        EXPECT_EQ(f[0], "\"" + symbols[i] + "\"") << lines[i];
        // A value that is not known must read N/A; neither an empty field nor an empty pair of
        // quotes will do.
        for (size_t k = 1; k < f.size(); k++)
            EXPECT_FALSE(f[k].empty() || f[k] == "\"\"") << "field " << k << " of " << lines[i];
        EXPECT_EQ(f[15].find(','), std::string::npos) << lines[i];
        // A name has at most 19 characters; the 2 are its quotes.
        EXPECT_LE(f[15].size(), 19u + 2) << lines[i];
        EXPECT_TRUE(std::regex_match(f[16], shares)) << lines[i];
        // Percent change, date, time and name stay quoted even when the value is N/A, which the
        // unknown symbols in the list put to the test.
        for (size_t k : {6u, 11u, 12u, 15u})
            EXPECT_TRUE(f[k].front() == '"' && f[k].back() == '"') << "field " << k << " of " << lines[i];
    }
    // A suffix of no exchange, and a dotted home symbol, are unknown.
    EXPECT_EQ(Fields(lines[14])[4], "N/A");
    // BRK.B reads as the symbol BRK with the suffix B, and no exchange has that suffix. Q.USA,
    // checked next, has a known one and so gets a price.
    EXPECT_EQ(Fields(lines[15])[4], "N/A");
    EXPECT_NE(Fields(lines[13])[4], "N/A");
}

TEST_F(QuotedTest, WellKnownSymbols)
{
    std::vector<std::string> lines = Lines(Get(Target("MSFT,msft,^DJI,RY.TO,BP.L")).body);
    ASSERT_EQ(lines.size(), 5u);
    std::vector<std::string> msft = Fields(lines[0]), lower = Fields(lines[1]), dji = Fields(lines[2]);
    EXPECT_EQ(msft[15], "\"Microsoft Corp\"");
    EXPECT_EQ(msft[16], "7,430,000,000");
    // The comparison starts at field 1 because field 0 echoes the symbol in the case it was sent.
    EXPECT_EQ(std::vector<std::string>(msft.begin() + 1, msft.end()),
              std::vector<std::string>(lower.begin() + 1, lower.end()));
    EXPECT_EQ(dji[15], "\"Dow Jones Indus Avg\"");
    // An index has no earnings per share, price/earnings ratio, market value or share count:
    // fields 2, 3, 8 and 16.
    for (size_t k : {2u, 3u, 8u, 16u})
        EXPECT_EQ(dji[k], "N/A") << "index field " << k;
    EXPECT_EQ(Fields(lines[3])[15], "\"Royal Bank Canada\"");
    EXPECT_EQ(Fields(lines[4])[15], "\"BP PLC\"");
}

// The program's exchange table and the service agree on every suffix.
TEST_F(QuotedTest, EveryExchangeSuffixIsServed)
{
    for (const ExchangeEntry& e : ExchangeTable) {
        std::string suffix;
        // Narrows the zero-terminated wide suffix one character at a time, which keeps the text
        // intact only while suffixes are plain ASCII.
        for (const WCHAR* p = e.Suffix; *p; p++)
            suffix += char(*p);
        EXPECT_TRUE(knownSuffix(suffix)) << suffix;
        std::string symbol = "TEST." + suffix;
        EXPECT_TRUE(market->quote(symbol, kNoon).available) << symbol;
    }
    // Suffixes match whole and in upper case: "to" and the mere beginning "T" are both refused
    // although "TO" is served. As the empty suffix is refused too, an exchange entry with an empty
    // one would fail the loop above.
    EXPECT_FALSE(knownSuffix("to"));
    EXPECT_FALSE(knownSuffix("T"));
    EXPECT_FALSE(knownSuffix(""));
}

TEST_F(QuotedTest, SimIsDeterministicForSeedAndMinute)
{
    const std::string target = Target("MSFT,IBM,RY.TO,^DJI,NEWCO,OTHER.AX");
    const std::string a = Get(target).body;
    // A separate market object with the same seed must give the same bytes, so prices can depend
    // on neither the object nor earlier requests.
    EXPECT_EQ(a, respond(*makeSimMarket(7), "GET", target, false, kNoon).body);
    EXPECT_EQ(a, Get(target, kNoon + 30).body) << "same minute";
    EXPECT_NE(a, respond(*makeSimMarket(8), "GET", target, false, kNoon).body) << "another seed";

    // A minute later most prices have moved; the names stay.
    std::vector<std::string> now = Lines(a), later = Lines(Get(target, kNoon + 60).body);
    // Counts the symbols whose printed last price changed. Four of six are enough, as a small move
    // can vanish in rounding.
    int moved = 0;
    for (size_t i = 0; i < now.size(); i++) {
        moved += Fields(now[i])[4] != Fields(later[i])[4];
        EXPECT_EQ(Fields(now[i])[15], Fields(later[i])[15]);
        EXPECT_EQ(Fields(now[i])[1], Fields(later[i])[1]) << "the previous close is the day's";
    }
    EXPECT_GE(moved, 4);
}

// Through a day the values hold together: the low never rises and the
// high never falls, the last price lies between them, the year's range
// holds the day's, and change and percent follow from price and close.
TEST_F(QuotedTest, SimValuesAreConsistentThroughTheDay)
{
    // The zone is UTC, so this is the first second of the simulated day.
    const time_t midnight = kNoon - 12 * 3600;
    for (const char* symbol : {"MSFT", "^DJI", "TINY.V", "BP.L", "QQQQ"}) {
        // Starting values that let the first sample pass: any low is under 1e300 and any high is
        // at least 0. A prev of 0 means that no close has been seen yet.
        double lastLow = 1e300, lastHigh = 0, prev = 0;
        // Steps of 37 minutes give 39 samples, from minute 0 to minute 1406, all within one day.
        // The previous close must therefore stay the same throughout.
        for (int minute = 0; minute < 1440; minute += 37) {
            Quote q = market->quote(symbol, midnight + minute * 60);
            // Ends the test before any missing value is dereferenced below.
            ASSERT_TRUE(q.available && q.last && q.low && q.high && q.prevClose && q.yearLow && q.yearHigh) << symbol;
            std::string at = std::string(symbol) + " minute " + std::to_string(minute);
            EXPECT_LE(*q.low, *q.last) << at;
            EXPECT_LE(*q.last, *q.high) << at;
            EXPECT_LE(*q.yearLow, *q.low) << at;
            EXPECT_GE(*q.yearHigh, *q.high) << at;
            EXPECT_LE(*q.low, lastLow) << at;
            EXPECT_GE(*q.high, lastHigh) << at;
            EXPECT_GT(*q.last, 0.2 * *q.prevClose) << at;
            EXPECT_LT(*q.last, 5 * *q.prevClose) << at;
            if (prev != 0) {
                EXPECT_EQ(prev, *q.prevClose) << at;
            }
            lastLow = *q.low;
            lastHigh = *q.high;
            prev = *q.prevClose;

            std::vector<std::string> f =
                Fields(quoteLine(symbol, q, {Tag::Symbol, Tag::PrevClose, Tag::Last, Tag::Change, Tag::PctChange}));
            // Worked out from the printed prices, not from the quote's own doubles, so the line
            // must add up for someone who has only its text. The 1e-6 allows for binary fractions
            // alone.
            double change = Number(f[2]) - Number(f[1]);
            EXPECT_NEAR(Number(f[3]), change, 1e-6) << at;
            // Skips the opening quote before reading. The percentage is printed with two decimals
            // and so may be off by 0.005 from rounding; 0.006 leaves a little room above that.
            EXPECT_NEAR(Number(f[4].substr(1)), change / Number(f[1]) * 100, 0.006) << at;
        }
    }
}

TEST_F(QuotedTest, LineFormatting)
{
    // Hand-set values whose results can be checked on paper: 9.50 / 0.50 gives a ratio of 19.00,
    // 9.50 - 10.00 is -0.50 or -5.00%, 1234567 * 9.50 is about 11.73M, and the high of 10.126
    // rounds to 10.13.
    Quote q;
    q.available = true;
    q.name = "Test Co";
    q.prevClose = 10.0;
    q.last = 9.5;
    q.low = 9.25;
    q.high = 10.126;
    q.yearLow = 8;
    q.yearHigh = 12;
    q.eps = 0.5;
    q.volume = 12345;
    q.shares = 1234567;
    q.tradeTime = 1732227000;  // 2024-11-21 22:10 UTC
    std::vector<Tag> tags;
    std::string error;
    // The tag string has "j" alone as well as "j1" and "j2", so the parser must look at the next
    // character before it settles on a tag. 24 characters make 17 tags.
    ASSERT_TRUE(parseTags(kTags, tags, error)) << error;
    EXPECT_EQ(tags.size(), 17u);
    EXPECT_EQ(quoteLine("T", q, tags),
              "\"T\",10.00,0.50,19.00,9.50,-0.50,\"-5.00%\",12345,11.73M,12.00,8.00,\"11/21/2024\",\"10:10pm\","
              "9.25,10.13,\"Test Co\",1,234,567\r\n");

    // An unchanged price still carries a plus sign. A negative EPS gives no ratio, and without a
    // share count there is no market value. Five past midnight is 12:05am, not 0:05.
    q.last = 10.0;
    q.eps = -1.0;
    q.shares.reset();
    q.tradeTime = 1732147500;  // 00:05
    EXPECT_EQ(quoteLine("T", q, {Tag::Change, Tag::PctChange, Tag::Per, Tag::MarketCap, Tag::Time, Tag::Shares}),
              "+0.00,\"+0.00%\",N/A,N/A,\"12:05am\",N/A\r\n");

    q.shares = 5123456000;
    // Shares are quoted when another field follows, because their commas would otherwise split the
    // line; as the last field they stay bare.
    EXPECT_EQ(quoteLine("T", q, {Tag::Shares, Tag::Symbol}), "\"5,123,456,000\",\"T\"\r\n");
    // A default quote stands for an unknown symbol: the symbol is still echoed, and text fields
    // keep their quotes around N/A.
    EXPECT_EQ(quoteLine("U", Quote{}, {Tag::Symbol, Tag::Last, Tag::Name, Tag::Date}), "\"U\",N/A,\"N/A\",\"N/A\"\r\n");
}

TEST_F(QuotedTest, FileMarket)
{
    // mkstemp() writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/zeb-quoted-market-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the name is needed from here on; each write opens the file again.
    close(fd);
    // Replaces the whole content. The stream is a temporary that closes at the end of the
    // statement, so the text is in the file before the loader reads it.
    auto write = [&](const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; };
    std::string error;

    // Mixes CR LF and LF endings, a comment, a blank line, spaces around a name and a row that
    // stops after the price. The full row gives last, previous close, low, high, volume, EPS, year
    // low, year high and shares, in that order.
    write(
        "# test market\r\n"
        "\r\n"
        "MSFT,Microsoft Corp,27.85,27.50,27.40,27.90,60123456,1.04,22.73,31.58,10800000000\r\n"
        "RY.TO, Royal Bank ,50.5\n");
    // Neither row has a date or time, so both quotes take the moment passed here, seen below as
    // 11/21/2024 and 12:00pm.
    std::unique_ptr<Market> m = loadFileMarket(path, error, kNoon);
    ASSERT_TRUE(m) << error;
    std::string body = respond(*m, "GET", Target("msft,RY.TO,IBM"), false, kNoon).body;
    std::vector<std::string> lines = Lines(body);
    ASSERT_EQ(lines.size(), 3u) << body;
    // Derived from the row: 27.85 / 1.04 is 26.78, 27.85 - 27.50 is 0.35 or 1.27%, and 10.8
    // billion shares at 27.85 make 300.78B. The symbol is echoed in lower case though the file has
    // it in upper case.
    EXPECT_EQ(lines[0],
              "\"msft\",27.50,1.04,26.78,27.85,+0.35,\"+1.27%\",60123456,300.78B,31.58,22.73,\"11/21/2024\","
              "\"12:00pm\",27.40,27.90,\"Microsoft Corp\",10,800,000,000");
    EXPECT_EQ(lines[1],
              "\"RY.TO\",N/A,N/A,N/A,50.50,N/A,\"N/A\",N/A,N/A,N/A,N/A,\"11/21/2024\",\"12:00pm\",N/A,N/A,"
              "\"Royal Bank\",N/A");
    EXPECT_EQ(Fields(lines[2])[4], "N/A");

    // A file that must be refused as a whole, and part of the message. Line numbers count comments
    // too, and with several bad lines the first is described and the rest are counted.
    struct Bad {
        std::string text;
        const char* says;
    } bad[] = {
        {"MSFT,Microsoft\n", ":1: expected SYMBOL,NAME,LAST"},
        {"# x\nMSFT,Microsoft,abc\n", ":2: LAST is not a number"},
        {"MSFT,Microsoft,,1\n", ":1: LAST is required"},
        {"MSFT,Microsoft,1,2,3,4,1.5\n", ":1: VOLUME is not a number"},
        {"MSFT,Microsoft,-1\n", ":1: LAST is negative"},
        {"MSFT,Microsoft Corporation Inc,1\n", ":1: NAME must be 1 to 19"},
        {"MSFT,\"Microsoft\",1\n", ":1: only printable ASCII"},
        {"MSFT,A,1\nmsft,B,2\n", ":2: symbol \"msft\" is listed twice"},
        {"RY.XX,Royal,1\n", ":1: symbol \"RY.XX\" has a suffix of no exchange"},
        {"BRK.B,Berkshire,1\n", ":1: symbol \"BRK.B\" has a suffix of no exchange; write \"BRK-B\" for a class of "
                                "shares, or the suffix of its exchange as Zeb's exchange list has it (RY.TO, BP.L)"},
        {"A,B,1,2,3,4,5,6,7,8,9,2024-11-21,10:00,x\n", ":1: more than 13 fields"},
        {"A,B,1\nC,D,x\nE,F,-1\n", ":2: LAST is not a number: \"x\" (and 1 more bad lines)"},
    };
    for (const Bad& b : bad) {
        write(b.text);
        // Cleared so that a message left by the case before cannot satisfy this one.
        error.clear();
        EXPECT_FALSE(loadFileMarket(path, error)) << b.text;
        EXPECT_NE(error.find(b.says), std::string::npos) << b.text << " -> " << error;
    }
    // Removes the temporary file and at the same time sets up the last check, a path with nothing
    // behind it.
    unlink(path);
    EXPECT_FALSE(loadFileMarket(path, error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

TEST(QuotedOptions, CommandLine)
{
    // Values may follow as the next argument or after "=", while plain switches refuse one. Port 0
    // is accepted; 65536 is not. Some options count only in company: --every needs
    // --market-command, --history needs a fed market, and --symbol must come straight after its
    // own --market-csv.
    struct Case {
        std::vector<std::string> args;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {{}, nullptr},
        {{"--port", "0", "--listen", "::1", "--seed", "42", "--market", "sim"}, nullptr},
        {{"--port=8080", "--time=1732190400", "--exit-on-stdin-eof", "--verbose"}, nullptr},
        {{"--port", "65536"}, "--port wants"},
        {{"--port", "-1"}, "--port wants"},
        {{"--port", "12x"}, "--port wants"},
        {{"--port"}, "needs a value"},
        {{"--seed", "x"}, "--seed wants"},
        {{"--time", "soon"}, "--time wants"},
        {{"--market="}, "--market wants"},
        {{"--verbose=1"}, "takes no value"},
        {{"--frobnicate"}, "unknown option"},
        {{"--market-command", "feed --all", "--every", "5", "--time-limit=3", "--stale-after", "900"}, nullptr},
        {{"--max-connections", "4096", "--threads", "2", "--version"}, nullptr},
        {{"--market-command", "  "}, "--market-command wants a command"},
        {{"--market", "m.csv", "--market-command", "feed", "--market", "n.csv", "--market-csv", "x.csv"}, nullptr},
        {{"--market-csv", "msft.csv", "--symbol", "MSFT", "--market-csv", "ibm.csv", "--symbol=IBM"}, nullptr},
        {{"--symbol", "MSFT"}, "--symbol names the symbol of the --market-csv file just before it"},
        {{"--market", "m.csv", "--symbol", "MSFT"}, "--symbol names the symbol"},
        {{"--market-csv", "a.csv", "--symbol", "A", "--symbol", "B"}, "--symbol names the symbol"},
        {{"--market-csv", "a.csv", "--symbol", "A B"}, "--symbol wants a symbol"},
        {{"--market-csv", ""}, "--market-csv wants a file"},
        {{"--market", "sim", "--market", "m.csv"}, "the simulated market alone"},
        {{"--market", "m.csv", "--history", "/tmp/h", "--history-days", "30", "--history-max-mb", "5"}, nullptr},
        {{"--history", "/tmp/h"}, "--history records a fed market"},
        {{"--market", "m.csv", "--history-days", "30"}, "--history-days goes with --history"},
        {{"--market", "m.csv", "--history", "/tmp/h", "--history-days", "0"}, "--history-days wants days from 1"},
        {{"--every", "5"}, "--every goes with --market-command"},
        {{"--time-limit", "5"}, "--time-limit goes with --market-command"},
        {{"--market-command", "feed", "--every", "0"}, "--every wants seconds from 1"},
        {{"--stale-after", "-5"}, "--stale-after wants seconds"},
        {{"--max-connections", "many"}, "--max-connections wants a number"},
        {{"--version=1"}, "takes no value"},
        {{"8080"}, "unknown option"},
    };
    for (const Case& c : cases) {
        // New for each case, so options accepted earlier cannot make a later combination valid.
        Options o;
        std::string error;
        bool ok = parseOptions(c.args, o, error);
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        EXPECT_EQ(ok, c.error == nullptr) << shown << "-> " << error;
        // Accepted cases hold a null pointer here, and searching a string for one is undefined.
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << shown << "-> " << error;
        }
    }
    // The table shows only what is accepted; this second pass shows that the values arrive in the
    // right fields.
    Options o;
    std::string error;
    ASSERT_TRUE(parseOptions({"--port=8080", "--seed", "42", "--time", "100", "--listen", "::1"}, o, error));
    EXPECT_EQ(o.port, 8080);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.fixedTime, time_t(100));
    EXPECT_EQ(o.listen, "::1");
    EXPECT_NE(usage().find("SYMBOL,NAME,LAST"), std::string::npos);
}

}  // namespace
