// The quote service's markets: what a symbol is worth at a given moment,
// simulated or loaded from a file.
#pragma once

#include <cstdint>
#include <ctime>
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
    int decimals = 2;        // digits after the point for prices
    double priceUnit = 1.0;  // currency units per price point (London quotes in pence)
    time_t tradeTime = 0;    // time of the last trade (shown in local time)
};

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

class Market {
public:
    virtual ~Market() = default;
    // symbol is as requested, with its ".SUFFIX" if any.
    virtual Quote quote(std::string_view symbol, time_t now) const = 0;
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
// a message naming the file and line when it cannot be used.
std::unique_ptr<Market> loadFileMarket(const std::string& path, std::string& error);
const char* fileMarketFormat();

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
