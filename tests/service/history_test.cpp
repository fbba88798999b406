// The record's days of an export, on real files: each in the file of its
// own day, within the size limit and never written twice, read back after
// a restart, and beside what was served of the same day.
#include "history.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quoted;
using zebtest::readFile;
using zebtest::TempDir;

const time_t kNow = 1735920000;       // 2025-01-03 16:00 UTC
const time_t kFirstDay = 1730419199;  // 2024-10-31 23:59:59 UTC

class QuotedHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> all;
        std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.path().c_str()), closedir);
        while (dirent* e = d ? readdir(d.get()) : nullptr)
            if (e->d_name[0] != '.')
                all[e->d_name] = readFile(dir.path() + "/" + e->d_name);
        return all;
    }
    // "MM/DD CLOSE LOW-HIGH" of each day the record draws.
    static std::string Days(const History& h)
    {
        std::string out;
        for (const History::Day& d : h.days("MSFT", kNow, 400)) {
            char buf[64];
            snprintf(buf, sizeof buf, "%02d/%02d %g %g-%g", d.date / 100 % 100, d.date % 100, d.close, d.low, d.high);
            out += (out.empty() ? "" : "|") + std::string(buf);
        }
        return out;
    }
    TempDir dir{"history"};
};

TEST_F(QuotedHistory, ExportDaysKeptWithinTheSizeLimitAndWrittenOnce)
{
    ExportDays days;
    for (int i = 0; i < 40; i++)
        days["MSFT"].push_back({kFirstDay + i * 86400, 100.0 + i, 99.0 + i, 101.0 + i});
    const History::Limits limits{400, 3000};
    std::string error;
    std::map<std::string, std::string> kept;
    std::string drawn;
    {
        History h(dir.path(), limits);
        ASSERT_TRUE(h.open(kNow, error)) << error;
        h.recordEarlier(days, "CSV export prices.csv", kNow);
        kept = Files();
        size_t bytes = 0;
        for (const auto& [name, text] : kept)
            bytes += text.size();
        EXPECT_LE(bytes, limits.maxBytes);
        ASSERT_GT(kept.size(), 5u);
        ASSERT_LT(kept.size(), 40u);
        // The newest days are kept, the oldest dropped, and the record
        // draws just the days kept.
        EXPECT_EQ(kept.rbegin()->first, "history-2024-12-09.txt");
        EXPECT_EQ(kept.rbegin()->second,
                  "# zeb-quoted history: RECORDED,SYMBOL,TRADED,KIND,LAST,PREVCLOSE,OPEN,LOW,HIGH,VOLUME,SOURCE\n"
                  "1735920000,MSFT,1733788799,e,139,N/A,N/A,138,140,N/A,CSV export prices.csv\n");
        drawn = Days(h);
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '|') + 1, long(kept.size())) << drawn;
        EXPECT_EQ(drawn.substr(drawn.rfind('|') + 1), "12/09 139 138-140");

        // The same export again, as a new version: the days dropped are
        // not written again (to be dropped again), those kept not twice.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_MODIFY | IN_DELETE), 0);
        h.recordEarlier(ExportDays(days), "CSV export prices.csv", kNow);
        alignas(inotify_event) char events[4096];
        EXPECT_LT(read(watch, events, sizeof events), 0) << "the directory was written to";
        close(watch);
        EXPECT_EQ(Files(), kept);
    }
    // After a restart the days come back from the files.
    History h(dir.path(), limits);
    ASSERT_TRUE(h.open(kNow, error)) << error;
    EXPECT_EQ(Days(h), drawn);
}

TEST_F(QuotedHistory, ExportDayBesideWhatWasServedThatDay)
{
    std::string error;
    History h(dir.path(), {});
    ASSERT_TRUE(h.open(kNow, error)) << error;
    // Served on 10/31 at 14:00 (the service stopped before the close).
    Quote q;
    q.available = true;
    q.last = 100;
    q.low = 95;
    q.high = 104;
    q.tradeTime = kFirstDay - 10 * 3600;
    h.record({{"MSFT", q, "market command feed"}}, kNow);
    const std::string served = readFile(dir.path() + "/history-2025-01-03.txt");
    EXPECT_EQ(Days(h), "10/31 100 95-104");

    // The export's day as it was served is not recorded again.
    h.recordEarlier({{"MSFT", {{q.tradeTime, 100, 95, 104}}}}, "CSV export prices.csv", kNow);
    EXPECT_EQ(Files().count("history-2024-10-31.txt"), 0u);

    // Its close is the day's; the range holds both.
    h.recordEarlier({{"MSFT", {{kFirstDay, 102, 97, 106}}}}, "CSV export prices.csv", kNow);
    EXPECT_EQ(Days(h), "10/31 102 95-106");
    EXPECT_EQ(readFile(dir.path() + "/history-2024-10-31.txt"),
              "# zeb-quoted history: RECORDED,SYMBOL,TRADED,KIND,LAST,PREVCLOSE,OPEN,LOW,HIGH,VOLUME,SOURCE\n"
              "1735920000,MSFT,1730419199,e,102,N/A,N/A,97,106,N/A,CSV export prices.csv\n");
    EXPECT_EQ(readFile(dir.path() + "/history-2025-01-03.txt"), served);

    // An export that corrects the day takes its place; what was served stays in the range.
    h.recordEarlier({{"MSFT", {{kFirstDay, 101, 100, 101}}}}, "CSV export prices.csv", kNow);
    EXPECT_EQ(Days(h), "10/31 101 95-104");
}

}  // namespace
