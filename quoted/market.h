// The quote service's markets: what a symbol is worth at a given moment,
// simulated or loaded from a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quoted {

// One symbol's quote. Values a real service would not have (an index has
// no earnings, a file may leave fields out) are empty optionals and go on
// the wire as N/A.
struct Quote {
    bool available = false;  // false: the symbol is unknown, every value is N/A
    std::string name;        // at most 19 characters, no comma, no double quote
    std::optional<double> prevClose, open, last, low, high, yearLow, yearHigh, eps;
    std::optional<int64_t> volume, shares;
    int decimals = 2;            // digits after the point for prices
    double priceUnit = 1.0;      // currency units per price point (London quotes in pence)
    time_t tradeTime = 0;        // time of the last trade (shown in local time)
    bool tradeTimeKnown = true;  // false: only its day is known, the time goes out as N/A
    time_t received = 0;         // when its source brought it (fed markets)
    int source = -1;             // which of the market's sources answered it; -1: none or simulated

    bool operator==(const Quote&) const = default;
};

// localtime_r, remembered per thread for the last moment asked (and the TZ
// it was asked in): one request asks for the same moment many times.
struct tm localClock(time_t t);

// The hashes behind every simulated value, so that the same seed, symbol
// and moment always give the same page and the same quote.
inline uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}
inline uint64_t mix(uint64_t a, uint64_t b) { return mix(a ^ mix(b)); }
inline uint64_t mix(uint64_t a, uint64_t b, uint64_t c) { return mix(mix(a, b), c); }
inline uint64_t hashText(std::string_view s)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

class History;

class Market {
public:
    virtual ~Market() = default;
    // symbol is as requested, with its ".SUFFIX" if any.
    virtual Quote quote(std::string_view symbol, time_t now) const = 0;

    // An answer's lines are formatted once and served again while this
    // gives the same number: every quote() made in one era is the same.
    // 0 (the default, right for any market): quotes are made afresh.
    virtual uint64_t lineEra(time_t now) const
    {
        (void)now;
        return 0;
    }
    // A symbol answered from a kept line, which quote() was not asked for.
    virtual void noteAsked(std::string_view symbol) const { (void)symbol; }
    // Unique for the process's life, so that kept lines are only ever this
    // market's, whatever address a later one takes.
    uint64_t id() const { return id_; }

    // Changes whenever an answer may change other than by the clock: the
    // minute for the simulated market, each new version of a fed one.
    // Unique across restarts, so that a cache's tag never matches a
    // different market.
    virtual uint64_t version(time_t now) const { return uint64_t(now); }
    // The moment until which no answer changes but by a quote turning
    // stale, and the moment quote q (as answered) turns stale.
    virtual time_t nextChange(time_t now) const { return now + 1; }
    virtual time_t staleAt(const Quote& q) const
    {
        (void)q;
        return kNever;
    }
    static constexpr time_t kNever = time_t(1) << 62;
    // The quote as quote() gives it, without telling any source that the
    // symbol was asked for: for pages that go through the whole market.
    virtual Quote peek(std::string_view symbol, time_t now) const { return quote(symbol, now); }
    // Fed from the user's sources rather than simulated.
    virtual bool fed() const { return false; }
    // The name of source i of a fed market ("" for none).
    virtual std::string sourceName(int i) const
    {
        (void)i;
        return {};
    }
    // The symbols a fed market holds, upper-cased, sorted (the simulated
    // market's are too many to list).
    virtual std::vector<std::string> symbols() const { return {}; }
    // What was served so far, for a fed market's pages.
    virtual const History* history() const { return nullptr; }
    // GET /status, as JSON.
    virtual std::string status(time_t now) const;

private:
    inline static std::atomic<uint64_t> nextId_{1};
    const uint64_t id_ = nextId_++;
};

// A simulated market: deterministic for the seed and the time, prices
// moving minute by minute within a plausible day's range.
std::unique_ptr<Market> makeSimMarket(uint64_t seed);

// The symbols the simulated market knows by name, indexes ("^...") among
// them.
struct KnownSymbol {
    const char* symbol;
    const char* name;
};
const std::vector<KnownSymbol>& knownSymbols();

// Quotes read from a CSV file (format in fileMarketFormat()); nullptr and
// a message naming the file and line when it cannot be used. A quote
// without its own date and time is stamped loadedAt.
std::unique_ptr<Market> loadFileMarket(const std::string& path, std::string& error, time_t loadedAt = time(nullptr));
const char* fileMarketFormat();

// What the service reads of one version of a market, at most.
constexpr size_t kMaxMarketBytes = 64u << 20;

// A market file opened for reading: its descriptor, or -1 and why ("cannot
// be read: ...", "is not a regular file"). Only a regular file is taken:
// a FIFO or a device in its place is never waited on.
int openMarketFile(const std::string& path, std::string& why);
// All of an open market file, at most max bytes; false when it holds more.
bool readMarketFile(int fd, std::string& text, size_t max = kMaxMarketBytes);

// ---- markets fed from outside (a file, a command), in the file format

// Quotes by symbolKey().
using QuoteMap = std::map<std::string, Quote, std::less<>>;

struct MarketProblem {
    int line = 0;
    std::string message;
};

// A day before a quote's, as an export of many days gives it: the price
// and moment of its last row, the lowest and highest of its rows.
struct ExportDay {
    time_t at = 0;
    double close = 0, low = 0, high = 0;
    bool operator==(const ExportDay&) const = default;
};
// By symbolKey(), each symbol's days oldest first.
using ExportDays = std::map<std::string, std::vector<ExportDay>, std::less<>>;

// The quotes of a text in the market file format; every bad line is a
// problem (the first kMaxProblems are kept, problemCount counts them all).
struct ParsedMarket {
    QuoteMap quotes;
    // The days an export holds before each quote's (a market file has none).
    ExportDays earlier;
    std::vector<MarketProblem> problems;
    size_t problemCount = 0;
    // Rows or cells left out of a version that is used all the same (the
    // first kMaxProblems kept).
    std::vector<MarketProblem> warnings;
    size_t warningCount = 0;
};
constexpr size_t kMaxProblems = 100;
ParsedMarket parseMarketText(std::string_view text, time_t loadedAt);

// An immutable market of fixed quotes. Quotes older than staleAfter
// seconds (0: no limit) are answered N/A. Every symbol asked for is handed
// to asked (which must be safe to call from any thread) when it is set.
std::shared_ptr<const Market> makeQuoteMarket(std::shared_ptr<const QuoteMap> quotes, time_t staleAfter = 0,
                                              std::function<void(std::string_view)> asked = {});
// The same for any market: its quotes older than staleAfter are N/A.
std::shared_ptr<const Market> withStaleLimit(std::shared_ptr<const Market> market, time_t staleAfter);

// The exchange suffixes the handheld's table knows (case-sensitive).
bool knownSuffix(std::string_view suffix);
// The symbol without its suffix, and the suffix ("" for the home exchange).
// A symbol whose suffix is not a known one is returned whole as root with
// ok false.
struct SymbolParts {
    std::string_view root;
    std::string_view suffix;
    bool ok = true;
};
SymbolParts splitSymbol(std::string_view symbol);

// Upper-cased copy: the lookup key of a symbol; the answer echoes the
// symbol as requested.
std::string symbolKey(std::string_view symbol);

}  // namespace quoted
