// A market read from a CSV file of ours: fixed quotes, stamped with the
// time of each request.
#include "market.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

namespace quoted {

const char* fileMarketFormat()
{
    return "One quote per line, fields separated by \",\", no quoting:\n"
           "  SYMBOL,NAME,LAST[,PREVCLOSE[,LOW[,HIGH[,VOLUME[,EPS[,YEARLOW[,YEARHIGH[,SHARES]]]]]]]]\n"
           "SYMBOL as Zeb sends it (\"RY.TO\", \"^DJI\"), matched without regard\n"
           "to case; NAME at most 19 characters; numbers in plain decimal notation.\n"
           "Optional fields may be left empty or written N/A. Blank lines and lines\n"
           "starting with \"#\" are skipped. Symbols not in the file are answered N/A.\n";
}

namespace {

std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    for (std::string& f : fields) {
        size_t b = f.find_first_not_of(" \t");
        size_t e = f.find_last_not_of(" \t");
        f = b == std::string::npos ? std::string() : f.substr(b, e - b + 1);
    }
    return fields;
}

bool plainText(const std::string& s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E || c == '"')
            return false;
    return true;
}

// An optional number: empty or N/A is none; anything else must be a
// finite number, whole when integral is set.
bool readNumber(const std::string& text, bool integral, std::optional<double>& out)
{
    if (text.empty() || text == "N/A")
        return true;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != 0 || errno == ERANGE || !std::isfinite(v))
        return false;
    if (integral && (v < 0 || v != std::floor(v) || v > 9e15))
        return false;
    out = v;
    return true;
}

class FileMarket final : public Market {
public:
    std::map<std::string, Quote> quotes;

    Quote quote(std::string_view symbol, time_t now) const override
    {
        auto it = quotes.find(symbolKey(symbol));
        if (it == quotes.end())
            return {};
        Quote q = it->second;
        q.tradeTime = now - now % 60;
        return q;
    }
};

}  // namespace

std::unique_ptr<Market> loadFileMarket(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return nullptr;
    }
    auto market = std::make_unique<FileMarket>();
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& message) {
        error = path + ":" + std::to_string(number) + ": " + message;
        return nullptr;
    };
    while (std::getline(in, line)) {
        number++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (!plainText(line))
            return fail("only printable ASCII without double quotes is allowed");
        std::vector<std::string> f = splitFields(line);
        if (f.size() < 3)
            return fail("expected SYMBOL,NAME,LAST and optional fields");
        if (f.size() > 11)
            return fail("more than 11 fields");
        const std::string& symbol = f[0];
        if (symbol.empty() || symbol.size() > 32 || symbol.find(' ') != std::string::npos)
            return fail("bad symbol \"" + symbol + "\"");
        if (!splitSymbol(symbol).ok)
            return fail("symbol \"" + symbol + "\" has a suffix of no exchange");
        if (f[1].empty() || f[1].size() > 19)
            return fail("NAME must be 1 to 19 characters");

        Quote q;
        q.available = true;
        q.name = f[1];
        std::optional<double>* prices[] = {&q.last, &q.prevClose, &q.low, &q.high};
        const char* names[] = {"LAST", "PREVCLOSE", "LOW", "HIGH", "VOLUME", "EPS", "YEARLOW", "YEARHIGH", "SHARES"};
        std::optional<double> volume, shares;
        std::optional<double>* slots[] = {prices[0], prices[1], prices[2], prices[3], &volume,
                                          &q.eps, &q.yearLow, &q.yearHigh, &shares};
        for (size_t i = 2; i < f.size(); i++) {
            size_t slot = i - 2;
            bool integral = slot == 4 || slot == 8;
            if (!readNumber(f[i], integral, *slots[slot]))
                return fail(std::string(names[slot]) + " is not a number: \"" + f[i] + "\"");
            if (slot != 5 && *slots[slot] && **slots[slot] < 0)
                return fail(std::string(names[slot]) + " is negative");
        }
        if (!q.last)
            return fail("LAST is required");
        if (volume)
            q.volume = int64_t(*volume);
        if (shares)
            q.shares = int64_t(*shares);
        q.decimals = *q.last < 1.0 && *q.last > 0 ? 4 : 2;
        if (splitSymbol(symbol).suffix == "L")
            q.priceUnit = 0.01;
        if (!market->quotes.emplace(symbolKey(symbol), q).second)
            return fail("symbol \"" + symbol + "\" is listed twice");
    }
    return market;
}

}  // namespace quoted
