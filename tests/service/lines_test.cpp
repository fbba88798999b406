// The answer's lines are kept and served again: every answer must still be
// exactly what formatting each quote afresh gives, whatever market, moment,
// format and thread asks.
#include "market.h"
#include "service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quoted;

const char kTags[] = "sperl1c1p2vj1kjd1t1ghnj2";
const time_t kNoon = 1732190400;  // 2024-11-21 12:00 UTC

std::string Target(const std::vector<std::string>& symbols, const std::string& tags = kTags)
{
    std::string list;
    for (const std::string& s : symbols)
        list += (list.empty() ? "" : ",") + s;
    return "/d/quotes.csv?s=\"" + list + "\"&d=t&f=" + tags;
}

// What the answer must be: every line formatted from the market's quote.
std::string Fresh(const Market& market, const std::vector<std::string>& symbols, const std::string& tags, time_t now)
{
    std::vector<Tag> parsed;
    std::string error;
    EXPECT_TRUE(parseTags(tags, parsed, error)) << error;
    std::string body;
    for (const std::string& s : symbols)
        body += quoteLine(s, market.quote(s, now), parsed);
    return body;
}

std::string Get(const Market& market, const std::vector<std::string>& symbols, time_t now,
                const std::string& tags = kTags)
{
    Response r = respond(market, "GET", Target(symbols, tags), false, now);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
}

std::shared_ptr<const QuoteMap> Quotes(const std::string& text, time_t loadedAt = kNoon)
{
    ParsedMarket parsed = parseMarketText(text, loadedAt);
    EXPECT_EQ(parsed.problemCount, 0u);
    return std::make_shared<QuoteMap>(std::move(parsed.quotes));
}

class KeptLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// A new version of a fed market, a new minute of the simulated one, a quote
// gone stale, a symbol asked in another case, another format: each answers
// its own lines, never those kept for the others.
TEST_F(KeptLines, EachAnswerIsWhatItsMarketMomentAndFormatGive)
{
    const std::vector<std::string> symbols{"MSFT", "msft", "IBM", "NONE.L", "IBM"};
    std::vector<std::shared_ptr<const Market>> versions;
    for (double last : {27.85, 28.10, 28.10, 26.00}) {
        versions.push_back(makeQuoteMarket(Quotes("MSFT,Microsoft Corp," + std::to_string(last) +
                                                  ",27.50\n"
                                                  "IBM,Intl Business Mach,185.40,184.00,,,,,,,,2024-11-21,11:50\n")));
        for (const Market* m : {versions.back().get(), versions.front().get()})
            EXPECT_EQ(Get(*m, symbols, kNoon), Fresh(*m, symbols, kTags, kNoon));
    }
    // Stale after 5 minutes: IBM's 11:50 quote is N/A from 11:55 on.
    auto stale = makeQuoteMarket(Quotes("IBM,Intl Business Mach,185.40,184.00,,,,,,,,2024-11-21,11:50\n"), 300);
    auto simStale = withStaleLimit(makeSimMarket(3), 30);
    std::shared_ptr<const Market> sim = makeSimMarket(3);
    for (time_t now : {kNoon - 305, kNoon - 300, kNoon - 299, kNoon, kNoon + 59, kNoon + 60, kNoon + 3600}) {
        for (const Market* m : {stale.get(), simStale.get(), sim.get()})
            for (const char* tags : {kTags, "sl1", "l1s", "sl1d1t1c1ohgv", "n", "j2s"})
                EXPECT_EQ(Get(*m, symbols, now, tags), Fresh(*m, symbols, tags, now)) << now << " " << tags;
    }
    EXPECT_NE(Get(*stale, {"IBM"}, kNoon - 360, "l1"), Get(*stale, {"IBM"}, kNoon, "l1"));
    EXPECT_NE(Get(*sim, {"IBM"}, kNoon, "l1"), Get(*sim, {"IBM"}, kNoon + 3600, "l1"));
}

// A market command is given every symbol asked since its last run, also
// those answered from kept lines.
TEST_F(KeptLines, EverySymbolAnsweredIsNotedAsAsked)
{
    std::atomic<int> asked{0};
    auto market = makeQuoteMarket(Quotes("MSFT,Microsoft Corp,27.85\n"), 0, [&](std::string_view s) {
        if (s == "MSFT")
            asked++;
    });
    for (int i = 0; i < 5; i++)
        Get(*market, {"MSFT", "IBM"}, kNoon);
    EXPECT_EQ(asked.load(), 5);
}

// Random sets from a 10,000-symbol market on several threads at once, the
// tables filling and growing under them: every answer as if made afresh.
TEST_F(KeptLines, ManyThreadsRandomSetsOfALargeMarket)
{
    std::string text;
    std::vector<std::string> all;
    for (int i = 0; i < 10000; i++) {
        all.push_back("S" + std::to_string(i) + (i % 3 == 0 ? ".L" : ""));
        text += all.back() + ",Name " + std::to_string(i) + "," + std::to_string(10 + i % 997) + "." +
                std::to_string(i % 100) + ",10,9,11," + std::to_string(i * 1000) + "\n";
    }
    const auto market = makeQuoteMarket(Quotes(text));
    const std::shared_ptr<const Market> sim = makeSimMarket(11);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; t++) {
        threads.emplace_back([&, t] {
            std::mt19937 random{unsigned(t)};
            for (int i = 0; i < 300; i++) {
                std::vector<std::string> symbols;
                for (int k = 0; k < 50; k++)
                    symbols.push_back(all[random() % all.size()]);
                const Market& m = i % 5 == 4 ? *sim : *market;
                const time_t now = kNoon + (i % 7) * 20;
                if (Get(m, symbols, now) != Fresh(m, symbols, kTags, now))
                    wrong++;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
