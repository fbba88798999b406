// Shared pieces of the benchmarks: a temporary device directory, a full
// watch list, and a realistic answer of the quote service.
#pragma once

#include <string>

namespace bench {

// A fresh device directory that becomes the device's root for the
// lifetime of the object, removed afterwards.
class TempDevice {
public:
    TempDevice();
    ~TempDevice();
    TempDevice(const TempDevice&) = delete;
    TempDevice& operator=(const TempDevice&) = delete;
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

// Fills the quote table with count symbols ("S0", "S1", ...), every fifth
// on a foreign exchange, every field filled to a typical width.
void FillWatchList(int count);

// Fills the portfolio table with count lots of watch-list symbols, every
// field filled to a typical width.
void FillPortfolio(int count);

// Writes both data files of the current device from the tables.
bool WriteDataFiles();

// A market file for zeb-quoted --market with every watch-list symbol of
// FillWatchList(200), as the request names it; the first symbol's price
// is firstPrice when given, and "-" leaves that symbol out.
bool WriteMarketFile(const std::string& path, const std::string& firstPrice = "");

// The quote service's answer for watch-list rows [first, first + count),
// one CSV line per symbol, as zeb-quoted writes it; each round gives other
// prices.
std::string AnswerFor(int first, int count, int round = 0);

// Where the build put zeb and zeb-quoted (ZEB_BUILD_DIR, else the folder
// of this program's parent).
std::string BuildDir();

}  // namespace bench
