// Shared pieces of the benchmarks.
#include "bench_util.h"

#include "core.h"
#include "services.h"
#include "portfolio/portfolio.h"
#include "watchlist/quotes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace bench {

// The device's folders are made before deviceDir points at them, and the registry is reset last,
// so that the next registry call works from the new directory.
TempDevice::TempDevice()
{
    // mkdtemp rewrites the six X's in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/zeb-bench-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::filesystem::create_directories(dir_ + "/Windows");
    std::filesystem::create_directories(dir_ + "/ZebData");
    dev::config().deviceDir = dir_;
    dev::resetRegistry();
}

TempDevice::~TempDevice()
{
    // ZEB_BENCH_KEEP=1 leaves the devices behind, to look at them or run zeb on them.
    if (const char* keep = std::getenv("ZEB_BENCH_KEEP"); keep && *keep == '1') {
        std::fprintf(stderr, "kept %s\n", dir_.c_str());
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// Widens the text character by character and cuts it at capacity - 1, so the terminator fits: a
// field of 10 takes 9 characters. The capacity must be at least 1.
static void Put(WCHAR* field, size_t capacity, const char* text)
{
    size_t i = 0;
    for (; text[i] && i + 1 < capacity; i++)
        field[i] = WCHAR(text[i]);
    field[i] = 0;
}

// Needs a record named r in scope and a field that is a true array, since the capacity is counted
// by sizeof.
#define PUT(field, text) Put(r.field, sizeof r.field / sizeof r.field[0], text)

void FillWatchList(int count)
{
    // Clearing the whole table first keeps rows of an earlier, larger fill from surviving behind
    // the new ones.
    std::memset(QuoteTable, 0, sizeof QuoteTable);
    for (int i = 0; i < count && i < MAX_QUOTES; i++) {
        QuoteRecord& r = QuoteTable[i];
        char symbol[16];
        std::snprintf(symbol, sizeof symbol, "S%d", i);
        PUT(Symbol, symbol);
        // Rows 4, 9, 14 and so on get "T"; WriteMarketFile and AnswerFor put ".TO" on the same
        // rows, so the three must change together.
        PUT(Exchange, i % 5 == 4 ? "T" : "U");
        PUT(PrevClose, "27.15");
        PUT(EPS, "1.23");
        PUT(PER, "22.07");
        PUT(LastTrdDate, "12/20/2026");
        PUT(LastPrice, "27.40");
        PUT(Change, "+0.25");
        PUT(PctChange, "+0.92%");
        PUT(Volume, "61234567");
        PUT(MarketCap, "280.5B");
        PUT(LastTrdTime, "4:00pm");
        PUT(Reserved, "*");
        PUT(HighPrice, "27.55");
        PUT(LowPrice, "27.01");
        PUT(YearHigh, "31.48");
        PUT(YearLow, "21.46");
        PUT(SharesOut, "10237000000");
        PUT(CoName, "COMPANY NUMBER ONE");
    }
}

void FillPortfolio(int count)
{
    std::memset(PortfolioTable, 0, sizeof PortfolioTable);
    static const char* accounts[] = {"Savings", "IRA", "Broker"};
    for (int i = 0; i < count && i < MAX_LOTS; i++) {
        PortfolioRecord& r = PortfolioTable[i];
        char symbol[16];
        std::snprintf(symbol, sizeof symbol, "S%d", i);
        PUT(Account, accounts[i % 3]);
        PUT(Symbol, symbol);
        PUT(Exchange, i % 5 == 4 ? "T" : "U");
        PUT(LastPrice, "27.40");
        PUT(Change, "+0.25");
        PUT(NbrShares, "100");
        PUT(PricePerShare, "25.10");
        PUT(Commission, "9.95");
        PUT(TxDate, "12/20/06");
    }
}

bool WriteDataFiles()
{
    HANDLE q = OpenQuoteFile(TRUE);
    if (q == INVALID_HANDLE_VALUE)
        return false;
    WriteQuoteFile(q);
    bool ok = CloseHandle(q);
    HANDLE p = OpenPortfolioFile(TRUE);
    if (p == INVALID_HANDLE_VALUE)
        return false;
    WritePortfolioFile(p);
    // CloseHandle stands first so that a failed close of the quote file cannot short-circuit it
    // and leave this handle open.
    return CloseHandle(p) && ok;
}

bool WriteMarketFile(const std::string& path, const std::string& firstPrice)
{
    std::ofstream out(path + ".new");
    for (int i = 0; i < MAX_QUOTES; i++) {
        if (i == 0 && firstPrice == "-")
            continue;
        if (i == 0 && !firstPrice.empty()) {
            out << "S0,COMPANY NUMBER 0," << firstPrice << ",27.15,27.01,27.55,61234567,1.23,21.46,31.48,10237000000\n";
            continue;
        }
        out << "S" << i << (i % 5 == 4 ? ".TO" : "") << ",COMPANY NUMBER " << i << ",27." << (10 + i % 90)
            << ",27.15,27.01,27.55,61234567,1.23,21.46,31.48,10237000000\n";
    }
    out.close();
    // Renamed into place, so the service never reads half a market.
    return bool(out) && std::rename((path + ".new").c_str(), path.c_str()) == 0;
}

std::string AnswerFor(int first, int count, int round)
{
    std::string out;
    for (int i = first; i < first + count; i++) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "\"S%d%s\",27.15,1.23,22.07,27.%02d,+0.25,\"+0.92%%\",61234567,280.5B,31.48,21.46,"
                      "\"12/20/2026\",\"4:00pm\",27.01,27.55,\"COMPANY NUMBER ONE\",10,237,000,000\r\n",
                      i, i % 5 == 4 ? ".TO" : "", (i + round) % 100);
        out += line;
    }
    return out;
}

std::string BuildDir()
{
    const char* b = std::getenv("ZEB_BUILD_DIR");
    if (b && *b)
        return b;
    std::error_code ec;
    // Two parent steps drop the program's name and then its folder: build/bench/prog gives build.
    // An unreadable link gives the current directory.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "." : self.parent_path().parent_path().string();
}

}  // namespace bench
