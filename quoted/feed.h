// The market the service answers from, and the two ways a user's own
// source keeps it current: a market file that is reloaded when it changes,
// and a market command that is run every so often. Every version is an
// immutable snapshot; a request takes one and answers wholly from it, and
// a version that cannot be used never replaces the last good one.
#pragma once

#include "market.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace quoted {

class MarketFeed {
public:
    std::shared_ptr<const Market> current() const;
    void publish(std::shared_ptr<const Market> market);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Market> market_;
};

struct FeedConfig {
    time_t staleAfter = 0;          // seconds; 0: quotes never go stale
    bool verbose = false;           // every bad line on stderr, and every load
    std::function<time_t()> clock;  // the time quotes without their own are stamped with
    // How a version's text becomes quotes: the market file format unless
    // set (a CSV export has its own reader).
    std::function<ParsedMarket(std::string_view text, time_t loadedAt)> parse;
    // Every line ends with its line end, so a last line without one was
    // cut (the market file format); a CSV export often ends without one.
    bool lineEnds = true;
};

// Where a feed hands what it fetched: its entry in the order of sources.
class QuoteSink {
public:
    virtual ~QuoteSink() = default;
    // A whole good version: every quote the source holds now.
    virtual void loaded(std::shared_ptr<const QuoteMap> quotes) = 0;
    // The earlier days of the version about to be loaded, for a source
    // that holds them (an export of many days); before loaded().
    virtual void earlier(std::shared_ptr<const ExportDays> days) { (void)days; }
    // A version or a run that could not be used; the last good one stays.
    virtual void failed(const std::string& why) = 0;
};

// The words of a command line, split as a shell would split plain words:
// blanks separate, '...' and "..." quote, a backslash takes the next
// character as it is; nothing is expanded. false with a message.
bool splitCommand(const std::string& command, std::vector<std::string>& words, std::string& error);

// A wake-up a thread can wait on beside its own descriptors.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    void raise();
    bool raised() const { return raised_; }
    int fd() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
    std::atomic<bool> raised_{false};
};

// --market FILE: loaded at start, then watched (inotify where it works, a
// stat at most once a second always) and loaded again when it is replaced
// or rewritten.
class FileFeed {
public:
    FileFeed(std::string path, QuoteSink& sink, FeedConfig config);
    ~FileFeed();
    FileFeed(const FileFeed&) = delete;
    FileFeed& operator=(const FileFeed&) = delete;

    // The first version; false with a message when there is none to serve.
    bool loadFirst(std::string& error);
    void start();
    void stop();

    // Identity of one version of the file.
    struct Version {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modified = 0, changed = 0;  // nanoseconds
        bool operator==(const Version&) const = default;
    };

private:
    enum class Outcome { Loaded, Refused, Unsettled };
    Outcome load(const Version& seen, std::string& error);
    // watch: the inotify descriptor (or -1), with the watches it holds
    // and the name each one is for.
    void run(int watch, const std::vector<std::pair<int, std::string>>& watched);
    void report(const std::string& text) const;

    std::string path_;
    QuoteSink& sink_;
    FeedConfig config_;
    Version loaded_, refused_;
    std::shared_ptr<const QuoteMap> quotes_;  // of the version in use
    std::chrono::milliseconds retryIn_{0};    // when an unsettled version is looked at again
    std::string loadedAt_;  // wall-clock time of the version in use, for messages
    StopSignal stop_;
    std::thread thread_;
};

// The symbols asked for since the last run of a market command, at most
// kMaxAsked of them, safe to note from every thread.
class AskedSymbols {
public:
    static constexpr size_t kMaxAsked = 10000;
    void note(std::string_view symbol);
    std::vector<std::string> take();  // sorted, and the list starts afresh
    void giveBack(const std::vector<std::string>& symbols);

private:
    static constexpr size_t kShards = 16;
    struct Shard {
        std::mutex mutex;
        std::unordered_set<std::string> symbols;
    };
    Shard shards_[kShards];
    std::atomic<size_t> count_{0};
};

// --market-command CMD: run at start and then every `every` seconds with
// the symbols asked for since the last run as its arguments; the good
// lines of what it prints in the market file format update the quotes
// they name.
class CommandFeed {
public:
    CommandFeed(std::vector<std::string> words, QuoteSink& sink, FeedConfig config, int every, int timeLimit);
    ~CommandFeed();
    CommandFeed(const CommandFeed&) = delete;
    CommandFeed& operator=(const CommandFeed&) = delete;

    void start();  // runs in its own thread, the first run at once
    void stop();   // a run under way is killed

    // A symbol asked of the market, for the next run's arguments.
    void note(std::string_view symbol) { asked_->note(symbol); }
    // Seconds from now to the next run's start; 0 while one is under way.
    int secondsToNextRun() const;

private:
    void run();
    void runOnce();
    // Runs the command; false with a message. output is what it printed.
    bool execute(const std::vector<std::string>& symbols, std::string& output, std::string& error);
    // Ends what runs that are over left running, at their time limit or
    // (all) now.
    void endLingering(bool all);
    void report(const std::string& text) const;

    struct Lingering {
        pid_t reaper;
        int life;  // its close ends what is left
        std::chrono::steady_clock::time_point deadline;
    };
    std::vector<Lingering> lingering_;

    std::vector<std::string> words_;
    QuoteSink& sink_;
    FeedConfig config_;
    int every_, timeLimit_;
    std::shared_ptr<AskedSymbols> asked_;
    std::shared_ptr<const QuoteMap> quotes_;
    std::atomic<long long> nextRun_{0};  // steady-clock nanoseconds of the next run; 0: under way
    std::chrono::steady_clock::time_point plannedNext_;  // of the run under way
    // Sets nextRun_ from plannedNext_, once a run is over.
    void announceNextRun();
    StopSignal stop_;
    std::thread thread_;
};

}  // namespace quoted
