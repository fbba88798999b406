// The fed markets without their processes: the market text with its dates
// and times, the age limit, the command line's words, the symbols handed
// to a market command, the simulated days computed once, and the lines
// written again when a quote changes.
#include "feed.h"
#include "market.h"
#include "service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quoted;

// Load times and ages below are offsets from this moment, and it lies exactly 12 * 3600 seconds
// after UTC midnight, which the simulated days rely on to find the start of a day.
const time_t kNoon = 1732190400;  // 2024-11-21 12:00 UTC

// Pins the process to UTC before each test. The expected texts hold dates and times of day, so the
// same instants would print differently under a machine's own time zone.
class FeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last argument makes setenv replace a TZ that is already set, and tzset then has the
        // C library take the new value up.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// The symbol's line for the given tags from a market of the given text.
std::string Line(const std::string& text, time_t loadedAt, time_t now, time_t staleAfter = 0,
                 const std::string& tags = "sl1d1t1")
{
    // A refused text comes back as "problem: " and its first message, so one table of expected
    // strings can cover both accepted and refused fields.
    ParsedMarket parsed = parseMarketText(text, loadedAt);
    if (parsed.problemCount > 0)
        return "problem: " + parsed.problems[0].message;
    auto market = makeQuoteMarket(std::make_shared<const QuoteMap>(std::move(parsed.quotes)), staleAfter);
    std::string body = respond(*market, "GET", "/d/quotes.csv?s=MSFT&f=" + tags, false, now).body;
    // Cuts off the "\r\n" that ends the answer, so the expected strings can leave it out.
    return body.substr(0, body.size() - 2);
}

TEST_F(FeedTest, DatesAndTimesOfTrades)
{
    // With no DATE, the time of loading stands in for both fields, hence 10:00am. A DATE without a
    // TIME shows N/A as its time rather than borrowing the load's, while a TIME without a DATE is
    // refused.
    const struct {
        const char* dateTime;  // the DATE and TIME fields as written
        const char* line;      // the answer at noon, loaded at 10:00
    } cases[] = {
        {"", "\"MSFT\",1.00,\"11/21/2024\",\"10:00am\""},
        {",", "\"MSFT\",1.00,\"11/21/2024\",\"10:00am\""},
        {"N/A,N/A", "\"MSFT\",1.00,\"11/21/2024\",\"10:00am\""},
        {"2024-11-21,11:30", "\"MSFT\",1.00,\"11/21/2024\",\"11:30am\""},
        {"11/21/2024,11:30am", "\"MSFT\",1.00,\"11/21/2024\",\"11:30am\""},
        {"11/21/2024,11:30AM", "\"MSFT\",1.00,\"11/21/2024\",\"11:30am\""},
        {"2024-11-21,12:05am", "\"MSFT\",1.00,\"11/21/2024\",\"12:05am\""},
        {"2024-11-21,12:00pm", "\"MSFT\",1.00,\"11/21/2024\",\"12:00pm\""},
        {"2024-11-20,23:59:59", "\"MSFT\",1.00,\"11/20/2024\",\"11:59pm\""},
        {"2024-02-29,09:00", "\"MSFT\",1.00,\"2/29/2024\",\"9:00am\""},
        {"2024-11-20", "\"MSFT\",1.00,\"11/20/2024\",\"N/A\""},
        {"1/2/2025,N/A", "\"MSFT\",1.00,\"1/2/2025\",\"N/A\""},
        {"2024-13-01", "problem: DATE is no date: \"2024-13-01\" (write 2024-11-21 or 11/21/2024)"},
        {"2024-02-30", "problem: DATE is no date: \"2024-02-30\" (write 2024-11-21 or 11/21/2024)"},
        {"2023-02-29", "problem: DATE is no date: \"2023-02-29\" (write 2024-11-21 or 11/21/2024)"},
        {"24-11-21", "problem: DATE is no date: \"24-11-21\" (write 2024-11-21 or 11/21/2024)"},
        {"11/21/24", "problem: DATE is no date: \"11/21/24\" (write 2024-11-21 or 11/21/2024)"},
        {"2024-11-21x", "problem: DATE is no date: \"2024-11-21x\" (write 2024-11-21 or 11/21/2024)"},
        {"yesterday", "problem: DATE is no date: \"yesterday\" (write 2024-11-21 or 11/21/2024)"},
        {"2024-11-21,24:00", "problem: TIME is no time: \"24:00\" (write 15:05, 15:05:30 or 3:05pm)"},
        {"2024-11-21,10:5", "problem: TIME is no time: \"10:5\" (write 15:05, 15:05:30 or 3:05pm)"},
        {"2024-11-21,10:05:60", "problem: TIME is no time: \"10:05:60\" (write 15:05, 15:05:30 or 3:05pm)"},
        {"2024-11-21,13:00pm", "problem: TIME is no time: \"13:00pm\" (write 15:05, 15:05:30 or 3:05pm)"},
        {"2024-11-21,0:30am", "problem: TIME is no time: \"0:30am\" (write 15:05, 15:05:30 or 3:05pm)"},
        {"2024-11-21,10:00:00pm", "problem: TIME is no time: \"10:00:00pm\" (write 15:05, 15:05:30 or 3:05pm)"},
        {",10:00", "problem: TIME needs a DATE"},
    };
    for (const auto& c : cases) {
        // The fixed part stops right before the comma that leads to DATE. That comma is added only
        // when there is something to write, so the case "" tests a line that ends before the DATE
        // field, and "," tests one where DATE and TIME are present but empty.
        std::string text = std::string("MSFT,Microsoft,1,,,,,,,,") + (*c.dateTime ? "," : "") + c.dateTime + "\n";
        EXPECT_EQ(Line(text, kNoon - 7200, kNoon), c.line) << text;
    }
}

// A quote older than the limit is N/A, by its own time or else by the time
// its version was loaded; a DATE alone lasts to the end of its day.
TEST_F(FeedTest, StaleQuotesAnswerNA)
{
    const std::string na = "\"MSFT\",N/A,\"N/A\",\"N/A\"";
    // The limit is inclusive and 0 turns it off: loaded 7200 s ago under a limit of 7200 is still
    // quoted, 7201 s is not. A DATE alone ages from the end of its day, so at noon 2024-11-20 is
    // about 43200 s old, which is over 3600 but under 86400.
    const struct {
        const char* dateTime;
        time_t loadedAt;
        time_t staleAfter;
        bool stale;
    } cases[] = {
        {"", kNoon - 7200, 0, false},
        {"", kNoon - 7200, 7200, false},
        {"", kNoon - 7201, 7200, true},
        {",2024-11-21,11:00", kNoon, 3600, false},
        {",2024-11-21,10:59:59", kNoon, 3600, true},
        {",2024-11-21,10:59:59", kNoon - 86400, 3600, true},  // its own time counts, not the load
        {",2024-11-21", kNoon - 86400, 3600, false},          // until the day ends
        {",2024-11-20", kNoon, 3600, true},
        {",2024-11-20", kNoon, 86400, false},
        {",2024-11-22,09:00", kNoon, 60, false},  // a clock ahead is not stale
    };
    for (const auto& c : cases) {
        // Unlike in the test above, the cases bring their own leading comma before DATE.
        std::string text = std::string("MSFT,Microsoft,1,,,,,,,,") + c.dateTime + "\n";
        std::string line = Line(text, c.loadedAt, kNoon, c.staleAfter);
        EXPECT_EQ(line == na, c.stale) << text << " loaded " << kNoon - c.loadedAt << " s before, limit "
                                       << c.staleAfter << ": " << line;
        // A refused line also differs from the N/A answer and would pass as "not stale", so
        // problems are ruled out separately.
        EXPECT_EQ(line.find("problem"), std::string::npos) << line;
    }

    // The simulated market's quotes are of the current minute.
    auto sim = withStaleLimit(makeSimMarket(1), 30);
    // The quote asked at 12:00:30 dates from 12:00:00 and is just 30 s old, the limit; one second
    // later it is too old. At 12:01:00 a new minute's quote takes its place and is available
    // again.
    EXPECT_TRUE(sim->quote("MSFT", kNoon + 30).available);
    EXPECT_FALSE(sim->quote("MSFT", kNoon + 31).available);
    EXPECT_TRUE(sim->quote("MSFT", kNoon + 60).available);
}

TEST_F(FeedTest, EveryBadLineIsNamed)
{
    std::string text = "# header\nMSFT,Microsoft,1\nIBM,IBM,x\n\nKO,Coke\nmsft,again,2\n";
    ParsedMarket parsed = parseMarketText(text, kNoon);
    // An assertion that ends the test, because the loop below reads three entries of the problems.
    ASSERT_EQ(parsed.problemCount, 3u);
    const std::pair<int, std::string> expected[] = {
        {3, "LAST is not a number: \"x\""},
        {5, "expected SYMBOL,NAME,LAST and optional fields"},
        {6, "symbol \"msft\" is listed twice"},
    };
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(parsed.problems[i].line, expected[i].first);
        EXPECT_EQ(parsed.problems[i].message, expected[i].second);
    }
    // Only the first MSFT is left: a line with a problem adds no quote, and "msft" counts as the
    // same symbol and does not replace the earlier one.
    EXPECT_EQ(parsed.quotes.size(), 1u);

    std::string many;
    for (int i = 0; i < 250; i++)
        many += "BAD" + std::to_string(i) + "\n";
    // The count goes on past the cap on stored messages. Each line here has one problem, so the
    // last stored message naming line kMaxProblems shows that the first ones are kept.
    parsed = parseMarketText(many, kNoon);
    EXPECT_EQ(parsed.problemCount, 250u);
    EXPECT_EQ(parsed.problems.size(), kMaxProblems);
    EXPECT_EQ(parsed.problems.back().line, int(kMaxProblems));
}

TEST(SplitCommand, WordsAsAShellSplitsPlainWords)
{
    // A null error marks a command that must split. Quoted pieces join the text they touch, so a"b
    // c"d is the one word "ab cd", and empty quotes still make a word. Inside double quotes a
    // backslash is dropped before a quote or another backslash but stays before n. Variables,
    // patterns, pipes and semicolons remain plain text.
    const struct {
        const char* command;
        std::vector<std::string> words;
        const char* error;
    } cases[] = {
        {"feed", {"feed"}, nullptr},
        {"  /usr/bin/feed  --all\t-x  ", {"/usr/bin/feed", "--all", "-x"}, nullptr},
        {"feed 'my prices.csv'", {"feed", "my prices.csv"}, nullptr},
        {"feed \"my prices.csv\" a\"b c\"d", {"feed", "my prices.csv", "ab cd"}, nullptr},
        {"feed my\\ prices.csv", {"feed", "my prices.csv"}, nullptr},
        {"feed \"say \\\"hi\\\" \\\\ \\n\"", {"feed", "say \"hi\" \\ \\n"}, nullptr},
        {"feed '' \"\"", {"feed", "", ""}, nullptr},
        {"feed $HOME `id` *.csv ; rm -rf x | y",
         {"feed", "$HOME", "`id`", "*.csv", ";", "rm", "-rf", "x", "|", "y"},
         nullptr},
        {"feed 'open", {}, "unclosed '"},
        {"feed \"open", {}, "unclosed \""},
        {"feed \\", {}, "ends in a backslash"},
        {"   ", {}, "is empty"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words;
        std::string error;
        bool ok = splitCommand(c.command, words, error);
        EXPECT_EQ(ok, c.error == nullptr) << c.command << " -> " << error;
        // On failure only a part of the message is compared, and the words are not looked at.
        if (c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << c.command << " -> " << error;
        else
            EXPECT_EQ(words, c.words) << c.command;
    }
}

TEST(AskedSymbols, OnlySymbolsEachOnceInUpperCase)
{
    AskedSymbols asked;
    // Case variants fold into one entry, and text that is not accepted as a symbol is dropped
    // silently. The shape alone does not decide: "ry.TO" is kept while "RY.XX" is not.
    const std::string notes[] = {
        "msft", "MSFT",  "MSFT.USA", "ry.TO", "^DJI", "0005.HK",           "BRK-A", "-rf", "--help", "a b", "x\"y",
        "it's", "RY.XX", "",         ".TO",   "\\x",  std::string(33, 'A')};
    for (const std::string& s : notes)
        asked.note(s);
    // The result is in byte order, so digits come before letters and "^" comes after them.
    EXPECT_EQ(asked.take(), (std::vector<std::string>{"0005.HK", "BRK-A", "MSFT", "RY.TO", "^DJI"}));
    EXPECT_TRUE(asked.take().empty()) << "each run gets what was asked since the last one";

    asked.note("IBM");
    // Symbols handed back merge with those noted in the meantime: IBM is in both and is returned
    // once.
    asked.giveBack({"KO", "IBM"});
    EXPECT_EQ(asked.take(), (std::vector<std::string>{"IBM", "KO"}));

    // All these names are distinct, so 50 of them exceed the cap and are not kept.
    for (size_t i = 0; i < AskedSymbols::kMaxAsked + 50; i++)
        asked.note("S" + std::to_string(i));
    EXPECT_EQ(asked.take().size(), AskedSymbols::kMaxAsked);
    asked.note("AFTER");
    EXPECT_EQ(asked.take(), std::vector<std::string>{"AFTER"}) << "the cap counts only what was not taken";
}

// A simulated day is computed once and reused: whatever the cache holds,
// from whichever thread and in whatever order it is asked, a quote is the
// one a fresh market gives.
TEST_F(FeedTest, SimulatedDaysReusedGiveTheSameQuotes)
{
    std::vector<std::string> symbols = {"MSFT", "msft", "^DJI", "BP.L", "TINY.V", "RY.TO", "Q.SA", "ZZZ"};
    for (int i = 0; i < 40; i++)
        symbols.push_back("GEN" + std::to_string(i) + (i % 3 == 0 ? ".AX" : ""));
    // Four days with five moments each, first and last minute included. The seconds shift by day *
    // 7 % 60, which is negative for earlier days: for day -2 it is -14, so minute 0 becomes
    // 23:59:46 of the day before and the set also crosses midnight.
    std::vector<time_t> times;
    for (int day = -2; day <= 1; day++)
        for (int minute : {0, 1, 359, 720, 1439})
            times.push_back(kNoon - 12 * 3600 + day * 86400 + minute * 60 + day * 7 % 60);

    // Every expected quote comes from a market made just for it. The order is times outside,
    // symbols inside, and the threads below depend on it to turn an index back into its pair.
    std::vector<Quote> expected;
    for (time_t t : times)
        for (const std::string& s : symbols)
            expected.push_back(makeSimMarket(4)->quote(s, t));

    // Must be made with the same argument as the markets above, or the quotes could not be
    // compared.
    auto shared = makeSimMarket(4);
    // Enough other symbols to turn the cache's generations over.
    for (int i = 0; i < 2500; i++)
        shared->quote("FILL" + std::to_string(i), times[size_t(i) % times.size()]);
    std::vector<std::thread> threads;
    // One counter per thread, each written only by its own thread, so no lock is needed; they are
    // read after the joins.
    std::vector<int> wrong(4, 0);
    for (int k = 0; k < 4; k++) {
        threads.emplace_back([&, k] {
            std::vector<size_t> order(expected.size());
            for (size_t i = 0; i < order.size(); i++)
                order[i] = i;
            // Seeded with the thread's number, so the threads get different orders from one
            // another.
            std::shuffle(order.begin(), order.end(), std::mt19937(unsigned(k)));
            for (size_t i : order) {
                // Undoes the order of the expected list: with 48 symbols, i = 50 is symbols[2] at
                // times[1].
                Quote q = shared->quote(symbols[i % symbols.size()], times[i / symbols.size()]);
                wrong[size_t(k)] += !(q == expected[i]);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// A line is written again when its quote changes, also between two
// markets that answer on the same thread.
TEST_F(FeedTest, AnswersFollowTheMarketTheyComeFrom)
{
    auto make = [](const std::string& text) {
        return makeQuoteMarket(std::make_shared<const QuoteMap>(parseMarketText(text, kNoon).quotes));
    };
    auto a = make("MSFT,Microsoft,1.50\n");
    auto b = make("MSFT,Microsoft,2.50\n");
    const std::string target = "/d/quotes.csv?s=MSFT&f=sl1";
    // The second round matters: by then each market is asked right after the other has answered
    // the same target on this thread, so a line kept by symbol and format alone would give the
    // other's price.
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(respond(*a, "GET", target, false, kNoon).body, "\"MSFT\",1.50\r\n");
        EXPECT_EQ(respond(*b, "GET", target, false, kNoon).body, "\"MSFT\",2.50\r\n");
    }
    auto sim = makeSimMarket(1);
    // Here the market object stays the same and only the moment moves, by an hour, so the answer
    // has to follow the time as well.
    EXPECT_NE(respond(*sim, "GET", target, false, kNoon).body, respond(*sim, "GET", target, false, kNoon + 3600).body);
}

}  // namespace
