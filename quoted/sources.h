// The sources of a fed market, in the order given on the command line,
// and the market that answers from them: for each symbol the first source
// holding a quote no older than --stale-after. A source whose last load or
// run failed keeps its last good quotes, but they answer only for symbols
// no working source holds fresh; once it loads again it takes them back.
//
// A source is a name, a feed that loads it (a thread of its own), its
// quotes as one immutable version and its health. A new kind of source
// derives from Source, hands each whole version to loaded() and each
// failure to failed(), and is added to the SourceList like the others.
#pragma once

#include "feed.h"
#include "market.h"

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quoted {

class History;

enum class SourceKind { File, Csv, Command, Mqtt };
const char* kindName(SourceKind kind);  // "file", "csv", "command", "mqtt"

// What /status says of a source.
struct SourceHealth {
    time_t lastLoad = 0;  // the last good version or run (0: none yet)
    time_t lastFailure = 0;
    std::string failure;   // why it last failed
    bool failing = false;  // its last attempt failed
    uint64_t loads = 0, failures = 0;
};

class Source : public QuoteSink {
public:
    // name says what the source is to a person: "market file prices.txt".
    Source(SourceKind kind, std::string name, std::function<time_t()> clock);
    ~Source() override;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    SourceKind kind() const { return kind_; }
    const std::string& name() const { return name_; }

    // Before the service tells its port: false with a message when the
    // service cannot start with this source (a market file that cannot be
    // read). Then start() and, at the end, stop().
    virtual bool loadFirst(std::string& error)
    {
        (void)error;
        return true;
    }
    virtual void start() = 0;
    virtual void stop() = 0;
    // A symbol asked of the market (a source that fetches by symbol
    // wants to know); called from the serving threads.
    virtual void asked(std::string_view symbol) { (void)symbol; }
    // The moment until which its quotes are sure to stay as they are.
    virtual time_t nextChange(time_t now) const { return now + 1; }

    // From the feed's thread.
    void loaded(std::shared_ptr<const QuoteMap> quotes) override;
    void failed(const std::string& why) override;
    void earlier(std::shared_ptr<const ExportDays> days) override;

    // The current version and health, together.
    struct State {
        std::shared_ptr<const QuoteMap> quotes;
        SourceHealth health;
        std::shared_ptr<const ExportDays> earlier;  // of the current version, for the record
    };
    State state() const;

    // Called after every change, by the list the source is in.
    void onChange(std::function<void()> changed) { changed_ = std::move(changed); }

protected:
    std::function<time_t()> clock_;

private:
    SourceKind kind_;
    std::string name_;
    mutable std::mutex mutex_;
    State state_;
    std::function<void()> changed_;
};

// The three kinds the service has of itself.
std::unique_ptr<Source> makeFileSource(const std::string& path, FeedConfig config);
// symbol: the symbol of an export of one ticker without a symbol column
// ("" to take it from the file's name).
std::unique_ptr<Source> makeCsvSource(const std::string& path, const std::string& symbol, FeedConfig config);
std::unique_ptr<Source> makeCommandSource(std::vector<std::string> words, FeedConfig config, int every, int timeLimit);

// The sources in order, publishing a new market to the feed whenever one
// of them changes.
class SourceList {
public:
    SourceList(MarketFeed& feed, time_t staleAfter, std::function<time_t()> clock,
               std::shared_ptr<History> history = nullptr);
    ~SourceList();
    SourceList(const SourceList&) = delete;
    SourceList& operator=(const SourceList&) = delete;

    void add(std::unique_ptr<Source> source);
    size_t size() const { return sources_.size(); }

    // loadFirst of every source in order, the first failure ending it;
    // then the first market is published.
    bool loadFirst(std::string& error);
    void start();
    void stop();

private:
    void publish();

    MarketFeed& feed_;
    time_t staleAfter_;
    std::function<time_t()> clock_;
    std::shared_ptr<History> history_;
    std::vector<std::unique_ptr<Source>> sources_;
    std::vector<std::shared_ptr<const ExportDays>> recordedEarlier_;  // of each source, the last put in the record
    std::mutex publishing_;
    uint64_t version_;
    bool started_ = false;
};

// The market of sources as they stand, for the tests: states in order.
std::shared_ptr<const Market> makeSourcesMarket(std::vector<Source*> sources, std::vector<Source::State> states,
                                                time_t staleAfter, uint64_t version,
                                                std::shared_ptr<History> history = nullptr);

}  // namespace quoted
