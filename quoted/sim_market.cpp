// The simulated market: every symbol gets a deterministic price path from
// the seed and its name. A day's level moves slowly over weeks with some
// day-to-day noise; within the day the price wanders minute by minute from
// the open to the day's close, so refreshes a minute apart differ and the
// day's low and high hold what the path has been through.
#include "exchanges.h"
#include "market.h"

#include <algorithm>
#include <cctype>
#include <cmath>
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
    double vol;   // day-to-day noise, as a fraction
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
            name += char(name.empty() ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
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
            p.avgVolume = p.index ? 2.5e8 + 1e9 * unit(p.key ^ 1) : double(k.shares) * (0.002 + 0.006 * unit(p.key ^ 1));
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

class SimMarket final : public Market {
public:
    explicit SimMarket(uint64_t seed) : seed_(mix(seed)) {}

    Quote quote(std::string_view symbol, time_t now) const override
    {
        Quote q;
        if (!splitSymbol(symbol).ok || symbol.empty())
            return q;
        Profile p = profileFor(seed_, symbol);

        // Trading never stops here: the day is the local calendar day and
        // the last trade is the current minute.
        struct tm local {};
        localtime_r(&now, &local);
        const int64_t day = daysFromCivil(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday));
        const int minute = local.tm_hour * 60 + local.tm_min;

        const double prev = dayClose(p, day - 1);
        const double close = dayClose(p, day);
        const double open = prev * std::exp(0.3 * p.vol * gauss(mix(p.key, 0x0F, uint64_t(day))));

        // A bridge from the open to the close: a random walk over the
        // day's minutes with its end pulled to the close.
        std::vector<double> walk(kMinutesPerDay);
        double w = 0;
        for (int i = 0; i < kMinutesPerDay; i++) {
            double step = (unit(mix(p.key, uint64_t(day), uint64_t(i) + 0x1000)) * 2 - 1) * 1.7320508075688772;
            w += step / std::sqrt(double(kMinutesPerDay));
            walk[size_t(i)] = w;
        }
        const double lo = std::log(open), lc = std::log(close), s = 0.8 * p.vol;
        double last = open, low = open, high = open;
        for (int i = 0; i <= minute; i++) {
            double t = double(i) / (kMinutesPerDay - 1);
            double x = std::exp(lo + t * (lc - lo) + s * (walk[size_t(i)] - t * walk[kMinutesPerDay - 1]));
            last = x;
            low = std::min(low, x);
            high = std::max(high, x);
        }

        double yearLow = std::min(low, prev), yearHigh = std::max(high, prev);
        for (int64_t d = day - 364; d < day; d++) {
            double c = dayClose(p, d);
            yearLow = std::min(yearLow, c * (1 - 0.6 * p.vol));
            yearHigh = std::max(yearHigh, c * (1 + 0.6 * p.vol));
        }

        q.available = true;
        q.name = p.name;
        q.decimals = p.base < 1.0 ? 4 : 2;
        if (splitSymbol(symbol).suffix == "L")
            q.priceUnit = 0.01;
        q.prevClose = roundTo(prev, q.decimals);
        q.open = roundTo(open, q.decimals);
        q.last = roundTo(last, q.decimals);
        q.low = roundTo(low, q.decimals);
        q.high = roundTo(high, q.decimals);
        q.yearLow = roundTo(yearLow, q.decimals);
        q.yearHigh = roundTo(yearHigh, q.decimals);
        q.volume = int64_t(p.avgVolume * (minute + 1) / kMinutesPerDay * (0.6 + 0.8 * unit(mix(p.key, 0x77, uint64_t(day)))));
        q.eps = p.eps;
        if (q.eps)
            q.eps = roundTo(*q.eps, 2);
        q.shares = p.shares;
        q.tradeTime = now - local.tm_sec;
        return q;
    }

private:
    uint64_t seed_;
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

std::unique_ptr<Market> makeSimMarket(uint64_t seed)
{
    return std::make_unique<SimMarket>(seed);
}

}  // namespace quoted
