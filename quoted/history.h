// What a fed market served, recorded: every version's changed quotes as
// lines of plain text appended to a file per day under --history DIR, and
// kept in memory for the portal's pages (without a directory, only what
// was served since the service started). Format in historyFormat().
#pragma once

#include "market.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quoted {

const char* historyFormat();

class History {
public:
    struct Limits {
        unsigned days = 400;              // days of records kept
        uint64_t maxBytes = 100ull << 20; // the files together, the oldest days dropped first
    };
    // dir "": in memory only.
    History(std::string dir, Limits limits, bool verbose = false);
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Reads back what is kept (a torn last line is left out); false with a
    // message when the directory cannot be used.
    bool open(time_t now, std::string& error);

    // The quotes served by a new version: those that changed since they
    // were last recorded are recorded.
    struct Served {
        std::string key;  // symbolKey()
        Quote quote;
        std::string source;  // the name of the source that gave it
    };
    void record(const std::vector<Served>& served, time_t now);
    // The days an export holds before its quotes' (source names it): each
    // day not yet recorded as the export gives it is recorded, in the file
    // of its own day, marked as an export's day. The record's days within
    // --history-days and up to today.
    void recordEarlier(const ExportDays& days, const std::string& source, time_t now);

    // ---- for the pages, by symbol key

    struct Point {
        time_t at;
        double price;
    };
    // The trades recorded with their time on the local day of now.
    std::vector<Point> today(std::string_view key, time_t now) const;

    struct Day {
        int date;        // 20241223
        time_t at;       // the day's last trade
        double close, low, high;
    };
    // The last `count` days with trades up to the local day of until, oldest first.
    std::vector<Day> days(std::string_view key, time_t until, int count) const;
    // The lowest and highest price recorded on the local days from..to (dates as 20241223).
    std::optional<std::pair<double, double>> range(std::string_view key, int from, int to) const;

    // 20241223 for a moment, in local time; moved by `days`.
    static int dateOf(time_t t, int days = 0);

private:
    struct Recorded {
        time_t traded = 0;
        bool known = false;
        std::optional<double> last, prev, open, low, high;
        std::optional<int64_t> volume;
        bool operator==(const Recorded&) const = default;
    };
    // One day of a symbol: what was served of it, and what an export
    // gives of it as an earlier day. The export's close is the day's (a
    // quote served that day may be of before its close); the range is of
    // both.
    struct Kept {
        bool served = false;
        time_t servedAt = 0;
        double servedClose = 0, servedLow = 0, servedHigh = 0;
        std::optional<ExportDay> exported;
        Day shown(int date) const;
    };
    struct Symbol {
        Recorded lastRecorded;
        std::vector<Point> points;  // with a known time, of the newest days
        std::map<int, Kept> days;
    };

    void take(const std::string& key, const Recorded& r);
    void takeEarlier(const std::string& key, const ExportDay& d);
    // The file of a day opened for appending (a line a crash cut short
    // cut off, the head written to a new one); -1 when it cannot be.
    int openDay(int date);
    bool appendLines(const std::string& text, time_t now);
    bool appendToDay(int date, const std::string& text, time_t now);
    void keepWithinLimits(time_t now);
    void forgetBefore(int date);
    void say(const std::string& text) const;

    std::string dir_;
    Limits limits_;
    bool verbose_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Symbol> symbols_;
    int dirFd_ = -1;
    int fileFd_ = -1;
    int fileDate_ = 0;      // of the file open for appending
    uint64_t bytes_ = 0;    // of all the files kept
    std::map<int, uint64_t> fileBytes_;  // by date
    bool full_ = false;     // today's file alone is past the limit: recording has stopped
    bool failedWrite_ = false;
    int lastKept_ = 0;      // the day limits were last applied
    int forgotten_ = 0;     // the days before it were dropped
};

}  // namespace quoted
