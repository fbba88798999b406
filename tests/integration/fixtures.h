// What several integration tests set up alike: the data files' records, a
// device that has been started once, settings changed while the program is
// not running, and closing the program.
#pragma once

#include "driver.h"

#include <string>
#include <vector>

namespace zebtest {

inline const char* kQuoteFile = "/ZebData/ZebData.ZEB";
inline const char* kPortfolioFile = "/ZebData/ZebPort.ZEB";

// A quote file record: the given leading fields, "*" for the rest.
std::u16string Record(std::vector<std::u16string> fields);
// A quote record in file order: Symbol, Exchange, PrevClose, EPS,
// LastTrdDate, PER, LastPrice, Change, then "*" for the rest.
std::u16string Quote(const std::u16string& symbol, const std::u16string& exchange, const std::u16string& last = u"*",
                     const std::u16string& change = u"*");

// Closes the program from the keyboard; it must end cleanly.
void Quit(Zeb& z);

// A device that has been started once and closed again.
struct StartedDevice {
    TempDir dir;
    StartedDevice();
    Options options() const;
    std::string path(const char* devicePath) const { return dir.path() + devicePath; }
    std::string text(const char* devicePath) const { return fromUtf16le(readFile(path(devicePath))); }
};

// The settings of a device whose program is not running, read and written
// through the device's own registry.
int Flag(const std::string& deviceDir, const char16_t* name);
void SetFlag(const std::string& deviceDir, const char16_t* name, int flag);

}  // namespace zebtest
