// The order of sources without their feeds: which source answers a symbol
// as quotes age and sources fail, and the tag of an answer changing when
// a quote in it turns stale.
#include "service.h"
#include "sources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quoted;

// Feeds sources by hand and asks the market built over them which one answers. Quotes() turns
// short texts into a quote map, a HandFed source takes the map through loaded() and may then be
// marked with failed(), and makeSourcesMarket() gets the sources, their states and the age limit.
// States are taken after feeding, so that order matters. One test also sends requests through
// respond() to follow the ETag, and the last compares the manual page with the kinds of source in
// the code.
const time_t kNoon = 1732190400;  // 2024-11-21 12:00 UTC

// A source with no activity of its own: start and stop do nothing, its clock stands still at noon,
// and quotes or failures arrive only when a test calls loaded() or failed().
class HandFed final : public Source {
public:
    explicit HandFed(std::string name) : Source(SourceKind::File, std::move(name), [] { return kNoon; }) {}
    void start() override {}
    void stop() override {}
};

// A market text's quotes, each "SYMBOL@minutes-before-noon=PRICE".
std::shared_ptr<const QuoteMap> Quotes(const std::vector<std::string>& items)
{
    auto quotes = std::make_shared<QuoteMap>();
    for (const std::string& item : items) {
        // Both marks must be present, as the positions are used unchecked. "MSFT@61=10" becomes a
        // price of 10 traded 3660 seconds before noon.
        const size_t at = item.find('@'), eq = item.find('=');
        Quote q;
        q.available = true;
        q.name = item.substr(0, at);
        q.last = std::atof(item.c_str() + eq + 1);
        // atoi() stops by itself at the "=", so the minutes need not be cut out first.
        q.tradeTime = kNoon - 60 * std::atoi(item.c_str() + at + 1);
        (*quotes)[item.substr(0, at)] = q;
    }
    return quotes;
}

TEST(QuotedSourcesOrder, FirstFreshQuoteAnswers)
{
    setenv("TZ", "UTC", 1);
    tzset();
    // One line-up of sources and the answer expected at noon. A staleAfter of 0 means no limit.
    // With 3600, a quote from 60 minutes ago is exactly at the limit and still counts, while one
    // from 61 minutes ago does not.
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> sources;  // quotes of each, in order
        std::vector<bool> failing;
        time_t staleAfter;
        const char* answer;  // "N/A" or "source:price"
    } cases[] = {
        {"the first holding it", {{"MSFT@1=10"}, {"MSFT@1=11"}}, {false, false}, 0, "0:10.00"},
        {"one that lacks it is passed", {{"IBM@1=20"}, {"MSFT@1=11"}}, {false, false}, 0, "1:11.00"},
        {"a stale one is passed", {{"MSFT@61=10"}, {"MSFT@1=11"}}, {false, false}, 3600, "1:11.00"},
        {"old is not stale without a limit", {{"MSFT@6000=10"}, {"MSFT@1=11"}}, {false, false}, 0, "0:10.00"},
        {"exactly at the limit is fresh", {{"MSFT@60=10"}, {"MSFT@1=11"}}, {false, false}, 3600, "0:10.00"},
        {"all stale: none", {{"MSFT@61=10"}, {"MSFT@90=11"}}, {false, false}, 3600, "N/A"},
        {"a failing one yields to a later fresh one", {{"MSFT@1=10"}, {"MSFT@1=11"}}, {true, false}, 0, "1:11.00"},
        {"a failing one answers what no other has fresh", {{"MSFT@1=10"}, {"MSFT@61=11"}}, {true, false}, 3600,
         "0:10.00"},
        {"failing ones in order", {{"MSFT@1=10"}, {"MSFT@1=11"}, {"IBM@1=1"}}, {true, true, false}, 0, "0:10.00"},
        {"a failing one's stale quote is none", {{"MSFT@61=10"}}, {true}, 3600, "N/A"},
    };
    for (const Case& c : cases) {
        // Owns the sources while the market uses plain pointers to them. Growing this vector moves
        // only the unique_ptrs, so pointers taken earlier stay good.
        std::vector<std::unique_ptr<HandFed>> owned;
        std::vector<Source*> sources;
        std::vector<Source::State> states;
        for (size_t i = 0; i < c.sources.size(); i++) {
            owned.push_back(std::make_unique<HandFed>("source " + std::to_string(i)));
            owned.back()->loaded(Quotes(c.sources[i]));
            // Fails after loading, so the source is broken but has quotes to fall back on, as the
            // failing cases expect.
            if (c.failing[i])
                owned.back()->failed("broken");
            sources.push_back(owned.back().get());
            // Taken last, so that the state covers both the quotes and the failure.
            states.push_back(owned.back()->state());
        }
        auto market = makeSourcesMarket(sources, states, c.staleAfter, 1);
        // Asked in lower case while the maps hold "MSFT", so the lookup must ignore case.
        const Quote q = market->quote("msft", kNoon);
        // The source number is its position in the list: "1:11.00" is the second source's price.
        const std::string got = q.available ? std::to_string(q.source) + ":" + fixed(*q.last, 2) : "N/A";
        EXPECT_EQ(got, c.answer) << c.what;
        if (q.available) {
            EXPECT_EQ(market->sourceName(q.source), "source " + std::to_string(q.source)) << c.what;
        }
    }
}

TEST(QuotedSourcesOrder, TagChangesWhenAQuoteTurnsStale)
{
    setenv("TZ", "UTC", 1);
    tzset();
    HandFed first("first"), second("second");
    // 50 minutes is 3000 seconds, which leaves 600 of the 3600 allowed. IBM is missing here, so
    // the second source answers it throughout.
    first.loaded(Quotes({"MSFT@50=10"}));
    second.loaded(Quotes({"MSFT@0=11", "IBM@0=20"}));
    auto market = makeSourcesMarket({&first, &second}, {first.state(), second.state()}, 3600, 7);
    // Gives the first header of exactly this name, or an empty string if there is none.
    auto header = [](const Response& r, const std::string& name) {
        for (const auto& [n, v] : r.headers)
            if (n == name)
                return v;
        return std::string();
    };
    const std::string target = "/d/quotes.csv?s=MSFT,IBM&f=sl1";
    const Response before = respond(*market, "GET", target, false, kNoon);
    EXPECT_EQ(before.body, "\"MSFT\",10.00\r\n\"IBM\",20.00\r\n");
    // The first source's MSFT turns stale 10 minutes and a second on; a
    // cache may keep the answer until then, the file's one second apart.
    EXPECT_EQ(header(before, "Cache-Control"), "max-age=1");
    // At 600 seconds on, the quote is exactly 3600 old and still fresh, so the earlier tag matches
    // and the answer is 304 without a body.
    const Response same = respond(*market, "GET", target, false, kNoon + 600, header(before, "ETag"));
    EXPECT_EQ(same.status, 304);
    EXPECT_EQ(same.body, "");
    // One second later it is 3601 old and the second source's 11.00 takes over. No source was fed
    // anything new, so the tag must follow from which quotes answer, not just from new data.
    const Response after = respond(*market, "GET", target, false, kNoon + 601, header(before, "ETag"));
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body, "\"MSFT\",11.00\r\n\"IBM\",20.00\r\n");
    EXPECT_NE(header(after, "ETag"), header(before, "ETag"));
}

// zeb-quoted(1) names every kind of source /status can give, and every
// source option as one that turns the simulated market off.
TEST(QuotedSourcesOrder, TheManualPageNamesEveryKindOfSource)
{
    // An unreadable page gives empty text, which the first assertion below then reports.
    std::ifstream in(std::string(ZEB_TEST_SOURCE_DIR) + "/docs/zeb-quoted.1", std::ios::binary);
    std::stringstream page;
    page << in.rdbuf();
    std::string text = page.str();
    size_t kinds = text.find("for each source in order its name, kind\n");
    ASSERT_NE(kinds, std::string::npos);
    // Takes the text from the heading up to the line "state", so a kind named elsewhere on the
    // page does not count.
    std::string kindLine = text.substr(kinds, text.find("\nstate\n", kinds) - kinds);
    for (SourceKind kind : {SourceKind::File, SourceKind::Csv, SourceKind::Command, SourceKind::Mqtt})
        EXPECT_NE(kindLine.find(std::string(" ") + kindName(kind) + " "), std::string::npos)
            << kindName(kind) << " is not in: " << kindLine;
    size_t sim = text.find("it serves its simulated market.");
    ASSERT_NE(sim, std::string::npos);
    // Goes back from the phrase to the nearest "Without" before it, which gives the sentence that
    // lists the options.
    std::string simSentence = text.substr(text.rfind("Without", sim), sim - text.rfind("Without", sim));
    // Hyphens are escaped as in the page's source. The space after the first option keeps it from
    // being found inside the longer names that begin the same way.
    for (const char* option : {"\\-\\-market ", "\\-\\-market\\-csv", "\\-\\-market\\-command",
                               "\\-\\-market\\-mqtt"})
        EXPECT_NE(simSentence.find(option), std::string::npos) << option << " is not in: " << simSentence;
}

}  // namespace
