// The order of sources: each source's last good version and health, the
// market that answers from all of them, and what /status says of them.
#include "sources.h"

#include "csv_export.h"
#include "history.h"


#include <sys/time.h>

#include <algorithm>
#include <cstdio>

namespace quoted {

const char* kindName(SourceKind kind)
{
    // The switch has no default, so a value outside the listed kinds falls through to the "?"
    // below.
    switch (kind) {
    case SourceKind::File: return "file";
    case SourceKind::Csv: return "csv";
    case SourceKind::Command: return "command";
    case SourceKind::Mqtt: return "mqtt";
    }
    return "?";
}

// ---- Source

Source::Source(SourceKind kind, std::string name, std::function<time_t()> clock)
    : clock_(std::move(clock)), kind_(kind), name_(std::move(name))
{
    // Both maps start empty, not null, because peek(), symbols() and publish() dereference them
    // even for a source that has never loaded.
    state_.quotes = std::make_shared<const QuoteMap>();
    state_.earlier = std::make_shared<const ExportDays>();
}

Source::~Source() = default;

// The new map replaces the old one whole. changed_ runs only after the lock is released: the
// callback set in SourceList::add() leads to publish(), which calls state() and takes the same
// non-recursive mutex. lastFailure and its text stay, so /status still tells of the last failure
// after a recovery.
void Source::loaded(std::shared_ptr<const QuoteMap> quotes)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.quotes = std::move(quotes);
        state_.health.lastLoad = clock_();
        state_.health.failing = false;
        state_.health.loads++;
    }
    if (changed_)
        changed_();
}

// Unlike loaded(), this doesn't call changed_. The days are picked up by the next publish(), so to
// go in with a load's quotes they must be set before loaded() is called.
void Source::earlier(std::shared_ptr<const ExportDays> days)
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_.earlier = std::move(days);
}

// The quotes of the last good load are kept; only the health changes, which moves this source to
// the second pass of peek().
void Source::failed(const std::string& why)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.health.lastFailure = clock_();
        state_.health.failure = why;
        state_.health.failing = true;
        state_.health.failures++;
    }
    if (changed_)
        changed_();
}

// The copy shares the maps through their pointers, so it is cheap, and a later loaded() swaps the
// pointer without touching what a reader already holds.
Source::State Source::state() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

// ---- the kinds of sources

namespace {

class FileSource final : public Source {
public:
    FileSource(SourceKind kind, std::string name, const std::string& path, FeedConfig config)
        : Source(kind, std::move(name), config.clock), feed_(path, *this, config)
    {
    }
    bool loadFirst(std::string& error) override { return feed_.loadFirst(error); }
    void start() override { feed_.start(); }
    void stop() override { feed_.stop(); }

private:
    FileFeed feed_;
};

class CommandSource final : public Source {
public:
    // The base is initialised before feed_, so commandText() reads the words before they are moved
    // away. The words "a" and "b" give the name "market command a b".
    CommandSource(std::vector<std::string> words, FeedConfig config, int every, int timeLimit)
        : Source(SourceKind::Command, "market command " + commandText(words), config.clock),
          feed_(std::move(words), *this, config, every, timeLimit)
    {
    }
    void start() override { feed_.start(); }
    void stop() override { feed_.stop(); }
    void asked(std::string_view symbol) override { feed_.note(symbol); }
    // At least one second ahead, even when the next run is due now.
    time_t nextChange(time_t now) const override { return now + std::max(1, feed_.secondsToNextRun()); }

private:
    static std::string commandText(const std::vector<std::string>& words)
    {
        std::string text;
        for (const std::string& w : words)
            text += (text.empty() ? "" : " ") + w;
        return text;
    }

    CommandFeed feed_;
};

std::string jsonText(std::string_view s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04X", c < 0x20 ? c : 0xFFFD);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string isoTime(time_t t)
{
    struct tm utc {};
    gmtime_r(&t, &utc);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

// A moment as /status gives it: the time, and how long ago; null for none.
std::string momentJson(const char* name, time_t t, time_t now)
{
    // n has the opening quote but no closing one, so the same prefix makes both keys. With
    // "lastLoad", t 100 and now 160 the result is
    // "lastLoad":"1970-01-01T00:01:40Z","lastLoadAge":60.
    std::string n = std::string("\"") + name;
    if (t == 0)
        return n + "\":null," + n + "Age\":null";
    return n + "\":\"" + isoTime(t) + "\"," + n + "Age\":" + std::to_string(now - t);
}

// One published version: states_ is a copy that no longer changes, while sources_ points at the
// live sources and is used for names, kinds, demand and the next change. Both have the same order,
// so one index serves both. The pointers are not owned, so the sources must outlive every market
// made from them.
class SourcesMarket final : public Market {
public:
    SourcesMarket(std::vector<Source*> sources, std::vector<Source::State> states, time_t staleAfter, uint64_t version,
                  std::shared_ptr<History> history)
        : sources_(std::move(sources)), states_(std::move(states)), staleAfter_(staleAfter), version_(version),
          history_(std::move(history))
    {
    }

    Quote quote(std::string_view symbol, time_t now) const override
    {
        // Every source hears of the symbol, not just the one that will answer.
        for (Source* s : sources_)
            s->asked(symbol);
        return peek(symbol, now);
    }

    // Looks up without telling the sources, so publish() can go through all symbols without making
    // them look asked for.
    Quote peek(std::string_view symbol, time_t now) const override
    {
        const std::string key = symbolKey(symbol);
        // Working sources first, in order; a failing one's quotes only
        // where no working source has the symbol fresh.
        for (bool failing : {false, true}) {
            for (size_t i = 0; i < states_.size(); i++) {
                const Source::State& s = states_[i];
                if (s.health.failing != failing)
                    continue;
                auto it = s.quotes->find(key);
                // A quote exactly staleAfter_ old still counts. With a limit of 60 and a trade at
                // 1000 it is served at 1060 and passed over at 1061, the moment staleAt() gives;
                // the search then goes on to the next source.
                if (it == s.quotes->end() || (staleAfter_ > 0 && now - it->second.tradeTime > staleAfter_))
                    continue;
                Quote q = it->second;
                q.source = int(i);
                return q;
            }
        }
        return {};
    }

    uint64_t version(time_t) const override { return version_; }

    time_t nextChange(time_t now) const override
    {
        // A day is the longest wait given, whatever the sources say.
        time_t until = now + 86400;
        for (Source* s : sources_)
            until = std::min(until, s->nextChange(now));
        return std::max(until, now);
    }
    time_t staleAt(const Quote& q) const override
    {
        return q.available && staleAfter_ > 0 ? q.tradeTime + staleAfter_ + 1 : kNever;
    }

    // The answers of a version stay; with a stale limit, for a second.
    uint64_t lineEra(time_t now) const override
    {
        // A quote can go stale without a new version, so with a limit the second is mixed in. The
        // low bit is set so that the result is never 0.
        return mix(version_, staleAfter_ > 0 ? uint64_t(now) : 0) | 1;
    }
    void noteAsked(std::string_view symbol) const override
    {
        for (Source* s : sources_)
            s->asked(symbol);
    }

    bool fed() const override { return true; }

    std::string sourceName(int i) const override
    {
        return i >= 0 && size_t(i) < sources_.size() ? sources_[size_t(i)]->name() : std::string();
    }

    // The union over all sources, failing ones and stale quotes included, so a symbol listed here
    // may still have no available quote. unique() drops only neighbours, hence the sort first.
    std::vector<std::string> symbols() const override
    {
        std::vector<std::string> all;
        for (const Source::State& s : states_)
            for (const auto& entry : *s.quotes)
                all.push_back(entry.first);
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    }

    const History* history() const override { return history_.get(); }

    std::string status(time_t now) const override
    {
        // Stays 0 when no source has loaded yet, which gives null times below.
        time_t newest = 0;
        for (const Source::State& s : states_)
            newest = std::max(newest, s.health.lastLoad);
        std::string out = "{\"market\":\"fed\",\"version\":\"" + std::to_string(version_) + "\"," +
                          "\"now\":\"" + isoTime(now) + "\"," + momentJson("lastLoad", newest, now) +
                          ",\"age\":" + (newest == 0 ? std::string("null") : std::to_string(now - newest)) +
                          ",\"staleAfter\":" + (staleAfter_ > 0 ? std::to_string(staleAfter_) : std::string("null")) +
                          ",\"sources\":[";
        for (size_t i = 0; i < states_.size(); i++) {
            const Source::State& s = states_[i];
            const SourceHealth& h = s.health;
            out += i ? ",\n" : "\n";
            // Failing is tested first, so a source that failed before its first load shows
            // "failing", not "waiting".
            out += "{\"name\":" + jsonText(sources_[i]->name()) + ",\"kind\":\"" + kindName(sources_[i]->kind()) +
                   "\",\"state\":\"" + (h.failing ? "failing" : h.lastLoad == 0 ? "waiting" : "ok") + "\"," +
                   momentJson("lastLoad", h.lastLoad, now) + "," + momentJson("lastFailure", h.lastFailure, now) +
                   ",\"failure\":" + (h.lastFailure == 0 ? std::string("null") : jsonText(h.failure)) +
                   ",\"loads\":" + std::to_string(h.loads) + ",\"failures\":" + std::to_string(h.failures) +
                   ",\"symbols\":[";
            size_t n = 0;
            for (const auto& entry : *s.quotes)
                out += (n++ ? "," : "") + jsonText(entry.first);
            out += "]}";
        }
        return out + "\n]}\n";
    }

private:
    std::vector<Source*> sources_;
    std::vector<Source::State> states_;
    time_t staleAfter_;
    uint64_t version_;
    std::shared_ptr<History> history_;
};

}  // namespace

std::unique_ptr<Source> makeFileSource(const std::string& path, FeedConfig config)
{
    return std::make_unique<FileSource>(SourceKind::File, "market file " + path, path, std::move(config));
}

std::unique_ptr<Source> makeCsvSource(const std::string& path, const std::string& symbol, FeedConfig config)
{
    CsvOptions options;
    options.symbol = symbol;
    options.fileName = path;
    // Replaces any parser the caller set. options is captured by copy because the parser is used
    // after this function has returned.
    config.parse = [options](std::string_view text, time_t loadedAt) {
        return parseCsvExport(text, options, loadedAt);
    };
    config.lineEnds = false;
    return std::make_unique<FileSource>(SourceKind::Csv, "CSV export " + path, path, std::move(config));
}

std::unique_ptr<Source> makeCommandSource(std::vector<std::string> words, FeedConfig config, int every, int timeLimit)
{
    return std::make_unique<CommandSource>(std::move(words), std::move(config), every, timeLimit);
}

std::shared_ptr<const Market> makeSourcesMarket(std::vector<Source*> sources, std::vector<Source::State> states,
                                                time_t staleAfter, uint64_t version, std::shared_ptr<History> history)
{
    return std::make_shared<SourcesMarket>(std::move(sources), std::move(states), staleAfter, version,
                                           std::move(history));
}

// ---- SourceList

SourceList::SourceList(MarketFeed& feed, time_t staleAfter, std::function<time_t()> clock,
                       std::shared_ptr<History> history)
    : feed_(feed), staleAfter_(staleAfter), clock_(std::move(clock)), history_(std::move(history))
{
    // Versions count on from the moment the service starts, so that no
    // tag of an earlier run matches one of this run.
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // Microseconds since the epoch: 1700000000 s and 250000 us give 1700000000250000. publish()
    // adds one before each use.
    version_ = uint64_t(tv.tv_sec) * 1000000 + uint64_t(tv.tv_usec);
}

// The sources' callbacks hold this list's address, so they are stopped before its members go.
SourceList::~SourceList() { stop(); }

// recordedEarlier_ grows with sources_ because publish() indexes both alike. No lock is taken
// here, so add every source before start().
void SourceList::add(std::unique_ptr<Source> source)
{
    source->onChange([this] { publish(); });
    sources_.push_back(std::move(source));
    recordedEarlier_.emplace_back();
}

// Stops at the first source that fails, leaving its message in error and skipping the publish
// below.
bool SourceList::loadFirst(std::string& error)
{
    for (auto& s : sources_)
        if (!s->loadFirst(error))
            return false;
    publish();
    return true;
}

void SourceList::start()
{
    started_ = true;
    for (auto& s : sources_)
        s->start();
}

void SourceList::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (!started_)
        return;
    started_ = false;
    for (auto& s : sources_)
        s->stop();
}

void SourceList::publish()
{
    // Sources may report changes at the same time. Holding this lock to the end hands markets to
    // feed_ in version order and guards recordedEarlier_.
    std::lock_guard<std::mutex> lock(publishing_);
    std::vector<Source*> sources;
    std::vector<Source::State> states;
    for (auto& s : sources_) {
        sources.push_back(s.get());
        states.push_back(s->state());
    }
    // An export's earlier days go into the record once per version, before
    // what is served of it.
    if (history_) {
        for (size_t i = 0; i < states.size(); i++) {
            // Compares the pointers, not the days: the same object is recorded once, while a newly
            // loaded one is recorded again even if its days are equal.
            if (states[i].earlier == recordedEarlier_[i])
                continue;
            recordedEarlier_[i] = states[i].earlier;
            if (!states[i].earlier->empty())
                history_->recordEarlier(*states[i].earlier, sources[i]->name(), clock_());
        }
    }
    auto market = makeSourcesMarket(std::move(sources), std::move(states), staleAfter_, ++version_, history_);
    if (history_) {
        // One moment for all lookups and for the record, so every quote is judged stale or fresh
        // against the same time.
        const time_t now = clock_();
        std::vector<History::Served> served;
        for (const std::string& key : market->symbols()) {
            Quote q = market->peek(key, now);
            if (q.available)
                served.push_back({key, q, market->sourceName(q.source)});
        }
        history_->record(served, now);
    }
    // Last, so the history already holds these quotes when the market begins to be served.
    feed_.publish(std::move(market));
}

}  // namespace quoted
