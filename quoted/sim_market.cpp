// The simulated market: every symbol gets a deterministic price path from
// the seed and its name. A day's level moves slowly over weeks with some
// day-to-day noise; within the day the price wanders minute by minute from
// the open to the day's close, so refreshes a minute apart differ and the
// day's low and high hold what the path has been through.
#include "exchanges.h"
#include "market.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quoted {

namespace {

constexpr int kMinutesPerDay = 1440;

// [0, 1)
double unit(uint64_t h) { return double(mix(h) >> 11) * 0x1.0p-53; }

double gauss(uint64_t h)
{
    double u1 = 1.0 - unit(h);  // (0, 1]
    double u2 = unit(h ^ 0x5851F42D4C957F2Dull);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

struct Known {
    const char* key;
    const char* name;
    double base;
    double eps;      // NAN for an index
    int64_t shares;  // 0 for an index
};

// Well-known names across several exchanges; London prices are in pence as
// the exchange quotes them.
const Known kKnown[] = {
    {"MSFT", "Microsoft Corp", 415.20, 11.80, 7430000000},
    {"IBM", "Intl Business Mach", 185.40, 9.62, 921000000},
    {"AAPL", "Apple Inc", 189.90, 6.43, 15400000000},
    {"INTC", "Intel Corp", 31.15, 0.40, 4260000000},
    {"ORCL", "Oracle Corp", 125.60, 4.21, 2750000000},
    {"CSCO", "Cisco Systems Inc", 48.90, 3.12, 4050000000},
    {"GE", "General Electric Co", 160.30, 4.52, 1090000000},
    {"KO", "Coca-Cola Co", 62.10, 2.47, 4310000000},
    {"XOM", "Exxon Mobil Corp", 112.70, 8.89, 3970000000},
    {"JPM", "JPMorgan Chase & Co", 195.50, 16.23, 2870000000},
    {"WMT", "Walmart Inc", 68.40, 2.41, 8050000000},
    {"DELL", "Dell Technologies", 118.30, 4.36, 703000000},
    {"^DJI", "Dow Jones Indus Avg", 38900.00, NAN, 0},
    {"^IXIC", "NASDAQ Composite", 16300.00, NAN, 0},
    {"^GSPC", "S&P 500 Index", 5200.00, NAN, 0},
    {"^FTSE", "FTSE 100 Index", 8100.00, NAN, 0},
    {"^GDAXI", "DAX Index", 18200.00, NAN, 0},
    {"^N225", "Nikkei 225", 39000.00, NAN, 0},
    {"^HSI", "Hang Seng Index", 17500.00, NAN, 0},
    {"RY.TO", "Royal Bank Canada", 135.20, 11.25, 1410000000},
    {"TD.TO", "Toronto-Dominion Bk", 80.40, 7.81, 1760000000},
    {"SHOP.TO", "Shopify Inc", 101.50, 1.02, 1290000000},
    {"BP.L", "BP PLC", 485.20, 31.00, 16800000000},
    {"VOD.L", "Vodafone Group PLC", 70.52, 4.10, 27000000000},
    {"HSBA.L", "HSBC Holdings PLC", 640.30, 98.00, 18600000000},
    {"SAP.DE", "SAP SE", 175.10, 3.48, 1228000000},
    {"SIE.DE", "Siemens AG", 172.40, 10.12, 790000000},
    {"BMW.DE", "BMW AG", 105.30, 18.10, 640000000},
    {"AIR.PA", "Airbus SE", 155.80, 4.92, 792000000},
    {"MC.PA", "LVMH", 780.50, 30.30, 500000000},
    {"BHP.AX", "BHP Group Ltd", 44.20, 3.10, 5070000000},
    {"0005.HK", "HSBC Holdings", 62.35, 6.10, 18600000000},
    {"NESN.SW", "Nestle SA", 95.40, 4.30, 2630000000},
    {"ENI.MI", "Eni SpA", 14.62, 1.48, 3280000000},
    {"ERIC-B.ST", "Ericsson B", 58.20, 0.62, 3330000000},
};

// Everything the price path of one symbol needs.
struct Profile {
    uint64_t key;
    std::string name;
    double base;
    double vol;  // day-to-day noise, as a fraction
    std::optional<double> eps;
    std::optional<int64_t> shares;
    double avgVolume;
    bool index;
};

std::string madeUpName(std::string_view root, const Exchange* exchange, bool index)
{
    std::string name;
    for (char c : root) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += char(name.empty() ? std::toupper(static_cast<unsigned char>(c))
                                      : std::tolower(static_cast<unsigned char>(c)));
    }
    if (name.empty())
        name = "Unnamed";
    std::string form = index ? "Index" : exchange ? exchange->companyForm : "Inc";
    if (form == "Fut")
        form = "Futures";
    name = name.substr(0, 19 - std::min<size_t>(form.size() + 1, 19));
    return name + " " + form;
}

Profile profileFor(uint64_t seed, std::string_view symbol)
{
    std::string key = symbolKey(symbol);
    SymbolParts parts = splitSymbol(symbol);
    Profile p;
    p.key = mix(hashText(key), seed);
    p.index = !parts.root.empty() && parts.root[0] == '^';

    for (const Known& k : kKnown) {
        if (key == k.key) {
            p.name = k.name;
            p.base = k.base;
            if (!std::isnan(k.eps))
                p.eps = k.eps;
            if (k.shares > 0)
                p.shares = k.shares;
            p.vol = p.index ? 0.007 : 0.013;
            p.avgVolume =
                p.index ? 2.5e8 + 1e9 * unit(p.key ^ 1) : double(k.shares) * (0.002 + 0.006 * unit(p.key ^ 1));
            return p;
        }
    }

    const Exchange* exchange = findExchange(parts.suffix.empty() ? "USA" : parts.suffix);
    p.name = madeUpName(p.index ? parts.root.substr(1) : parts.root, exchange, p.index);
    if (p.index) {
        p.base = std::exp(std::log(800.0) + unit(p.key ^ 2) * (std::log(25000.0) - std::log(800.0)));
        p.vol = 0.007;
        p.avgVolume = 2e8 + 1e9 * unit(p.key ^ 1);
        return p;
    }
    p.base = std::exp(std::log(0.5) + unit(p.key ^ 2) * (std::log(450.0) - std::log(0.5)));
    p.vol = 0.01 + 0.015 * unit(p.key ^ 3);
    int64_t shares = int64_t(std::pow(10.0, 7.0 + 2.5 * unit(p.key ^ 4)) / 1000.0) * 1000;
    p.shares = shares;
    p.avgVolume = double(shares) * (0.002 + 0.006 * unit(p.key ^ 1));
    if (unit(p.key ^ 5) < 0.12)
        p.eps = -p.base * 0.05 * (0.1 + unit(p.key ^ 6));
    else
        p.eps = p.base / (8.0 + 30.0 * unit(p.key ^ 6));
    return p;
}

// A smooth wave over weeks: values every 30 days, eased in between.
double slowWave(uint64_t key, int64_t day)
{
    constexpr int64_t kPeriod = 30;
    int64_t i = day >= 0 ? day / kPeriod : (day - kPeriod + 1) / kPeriod;
    double f = double(day - i * kPeriod) / kPeriod;
    double a = gauss(mix(key, 0x51, uint64_t(i)));
    double b = gauss(mix(key, 0x51, uint64_t(i + 1)));
    return a + (b - a) * (3 * f * f - 2 * f * f * f);
}

// Where the price ends a day.
double dayClose(const Profile& p, int64_t day)
{
    return p.base * std::exp(0.12 * slowWave(p.key, day) + p.vol * gauss(mix(p.key, 0xC1, uint64_t(day))));
}

int64_t daysFromCivil(int y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return int64_t(era) * 146097 + int64_t(doe) - 719468;
}

double roundTo(double v, int decimals)
{
    double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

// One symbol's day, computed once: the day's three levels, the year's
// range before it, and the price path minute by minute. Prices are kept
// as whole numbers of the symbol's last decimal, which is what the answer
// shows (the rounding keeps the order of prices, so the day's low and high
// of rounded prices are the rounded low and high).
struct DayPath {
    Profile profile;
    int decimals = 2;
    double scale = 100;
    double priceUnit = 1.0;
    double prev = 0, open = 0;          // rounded as shown
    std::optional<double> eps;          // rounded as shown
    int32_t yearLow = 0, yearHigh = 0;  // without the day itself
    int32_t last[kMinutesPerDay];
    // The lowest and highest so far, the open included, at the end of each
    // block of minutes; within a block the few minutes are looked at.
    static constexpr int kBlock = 16;
    int32_t open0 = 0;
    int32_t blockLow[kMinutesPerDay / kBlock], blockHigh[kMinutesPerDay / kBlock];

    double price(int32_t units) const { return double(units) / scale; }
    void range(int minute, int32_t& low, int32_t& high) const
    {
        const int block = minute / kBlock;
        low = block > 0 ? blockLow[block - 1] : open0;
        high = block > 0 ? blockHigh[block - 1] : open0;
        for (int i = block * kBlock; i <= minute; i++) {
            low = std::min(low, last[i]);
            high = std::max(high, last[i]);
        }
    }
};
static_assert(kMinutesPerDay % DayPath::kBlock == 0);

int32_t units(double v, double scale) { return int32_t(std::round(v * scale)); }

std::shared_ptr<const DayPath> computeDay(uint64_t seed, std::string_view symbol, int64_t day)
{
    auto d = std::make_shared<DayPath>();
    d->profile = profileFor(seed, symbol);
    const Profile& p = d->profile;
    d->decimals = p.base < 1.0 ? 4 : 2;
    d->scale = std::pow(10.0, d->decimals);
    if (splitSymbol(symbol).suffix == "L")
        d->priceUnit = 0.01;

    const double prev = dayClose(p, day - 1);
    const double close = dayClose(p, day);
    const double open = prev * std::exp(0.3 * p.vol * gauss(mix(p.key, 0x0F, uint64_t(day))));
    d->prev = roundTo(prev, d->decimals);
    d->open = roundTo(open, d->decimals);
    if (p.eps)
        d->eps = roundTo(*p.eps, 2);

    // A bridge from the open to the close: a random walk over the day's
    // minutes with its end pulled to the close.
    std::vector<double> walk(kMinutesPerDay);
    double w = 0;
    for (int i = 0; i < kMinutesPerDay; i++) {
        double step = (unit(mix(p.key, uint64_t(day), uint64_t(i) + 0x1000)) * 2 - 1) * 1.7320508075688772;
        w += step / std::sqrt(double(kMinutesPerDay));
        walk[size_t(i)] = w;
    }
    const double lo = std::log(open), lc = std::log(close), s = 0.8 * p.vol;
    d->open0 = units(open, d->scale);
    int32_t low = d->open0, high = low;
    for (int i = 0; i < kMinutesPerDay; i++) {
        double t = double(i) / (kMinutesPerDay - 1);
        double x = std::exp(lo + t * (lc - lo) + s * (walk[size_t(i)] - t * walk[kMinutesPerDay - 1]));
        int32_t u = units(x, d->scale);
        low = std::min(low, u);
        high = std::max(high, u);
        d->last[i] = u;
        if ((i + 1) % DayPath::kBlock == 0) {
            d->blockLow[i / DayPath::kBlock] = low;
            d->blockHigh[i / DayPath::kBlock] = high;
        }
    }

    double yearLow = prev, yearHigh = prev;
    for (int64_t y = day - 364; y < day; y++) {
        double c = dayClose(p, y);
        yearLow = std::min(yearLow, c * (1 - 0.6 * p.vol));
        yearHigh = std::max(yearHigh, c * (1 + 0.6 * p.vol));
    }
    d->yearLow = units(yearLow, d->scale);
    d->yearHigh = units(yearHigh, d->scale);
    return d;
}

// The days computed so far, shared by every serving thread. Each shard
// keeps two generations: when the young one is full it becomes the old
// one, and what is asked for again moves back, so the days in use stay
// and the memory is bounded.
class DayCache {
public:
    static constexpr size_t kShards = 32;
    static constexpr size_t kPerGeneration = 32;  // per shard: 2048 days (of about 6 KB) at most in all

    template <typename Make>
    std::shared_ptr<const DayPath> get(const std::string& key, int64_t day, Make make)
    {
        const std::string id = key + '\n' + std::to_string(day);
        Shard& shard = shards_[std::hash<std::string>{}(id) % kShards];
        {
            std::lock_guard<std::mutex> lock(shard.mutex);
            auto it = shard.young.find(id);
            if (it != shard.young.end())
                return it->second;
            it = shard.old.find(id);
            if (it != shard.old.end()) {
                std::shared_ptr<const DayPath> d = it->second;
                shard.old.erase(it);
                insert(shard, id, d);
                return d;
            }
        }
        std::shared_ptr<const DayPath> d = make();
        std::lock_guard<std::mutex> lock(shard.mutex);
        insert(shard, id, d);
        return d;
    }

private:
    using Map = std::unordered_map<std::string, std::shared_ptr<const DayPath>>;
    struct Shard {
        std::mutex mutex;
        Map young, old;
    };

    static void insert(Shard& shard, const std::string& id, const std::shared_ptr<const DayPath>& d)
    {
        if (shard.young.size() >= kPerGeneration) {
            shard.old = std::move(shard.young);
            shard.young = Map();
        }
        shard.young.emplace(id, d);
    }

    Shard shards_[kShards];
};

std::atomic<uint64_t> nextMarketId{1};

class SimMarket final : public Market {
public:
    explicit SimMarket(uint64_t seed) : seed_(mix(seed)), id_(nextMarketId++) {}

    Quote quote(std::string_view symbol, time_t now) const override
    {
        Quote q;
        // Trading never stops here: the day is the local calendar day and
        // the last trade is the current minute.
        const struct tm local = localClock(now);
        const int64_t day = daysFromCivil(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday));
        const int minute = local.tm_hour * 60 + local.tm_min;

        const DayPath* d = dayOf(symbol, day);
        if (d == nullptr)
            return q;
        const Profile& p = d->profile;

        q.available = true;
        q.name = p.name;
        q.decimals = d->decimals;
        q.priceUnit = d->priceUnit;
        q.prevClose = d->prev;
        q.open = d->open;
        int32_t low = 0, high = 0;
        d->range(minute, low, high);
        q.last = d->price(d->last[minute]);
        q.low = d->price(low);
        q.high = d->price(high);
        q.yearLow = d->price(std::min(d->yearLow, low));
        q.yearHigh = d->price(std::max(d->yearHigh, high));
        q.volume =
            int64_t(p.avgVolume * (minute + 1) / kMinutesPerDay * (0.6 + 0.8 * unit(mix(p.key, 0x77, uint64_t(day)))));
        q.eps = d->eps;
        q.shares = p.shares;
        q.tradeTime = now - local.tm_sec;
        return q;
    }

    // Quotes move minute by minute of local time.
    uint64_t lineEra(time_t now) const override { return uint64_t(now - localClock(now).tm_sec) | 1ull << 63; }
    uint64_t version(time_t now) const override { return mix(seed_, uint64_t(now - localClock(now).tm_sec)); }
    time_t nextChange(time_t now) const override { return now - localClock(now).tm_sec + 60; }

private:
    // The day of a symbol, from this thread's own table when it is there
    // (no lock), else from the shared cache; nullptr for no symbol.
    const DayPath* dayOf(std::string_view symbol, int64_t day) const
    {
        struct Entry {
            int64_t day;
            std::shared_ptr<const DayPath> path;
        };
        struct Local {
            uint64_t market = 0;
            std::unordered_map<std::string, Entry> days;  // by symbol as asked
        };
        // Small: what it holds stays alive beside the shared cache.
        constexpr size_t kLocalDays = 256;
        thread_local Local local;
        if (local.market != id_ || local.days.size() >= kLocalDays) {
            local.days.clear();
            local.market = id_;
        }
        std::string asked(symbol);
        auto it = local.days.find(asked);
        if (it != local.days.end() && it->second.day == day)
            return it->second.path.get();
        if (symbol.empty() || !splitSymbol(symbol).ok)
            return nullptr;
        std::shared_ptr<const DayPath> d =
            days_.get(symbolKey(symbol), day, [&] { return computeDay(seed_, symbol, day); });
        Entry& e = local.days[asked];
        e = {day, std::move(d)};
        return e.path.get();
    }

    uint64_t seed_;
    uint64_t id_;  // tells this thread's table which market it holds
    mutable DayCache days_;
};

}  // namespace

const std::vector<KnownSymbol>& knownSymbols()
{
    static const std::vector<KnownSymbol> symbols = [] {
        std::vector<KnownSymbol> out;
        for (const Known& k : kKnown)
            out.push_back({k.key, k.name});
        return out;
    }();
    return symbols;
}

std::unique_ptr<Market> makeSimMarket(uint64_t seed) { return std::make_unique<SimMarket>(seed); }

}  // namespace quoted
