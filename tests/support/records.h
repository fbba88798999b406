// The data files' records as the tests write and expect them: a quote
// record has its 19 fields, a lot its 9 (as the record tables give them),
// each ended by "," and the last by "#"; "*" is a field without a value.
#pragma once

#include <string>
#include <vector>

namespace zebtest {

// The data files' paths inside the device.
inline const char* kQuoteFile = "/ZebData/ZebData.ZEB";
inline const char* kPortfolioFile = "/ZebData/ZebPort.ZEB";

// A quote record: the given leading fields, "*" for the rest.
std::u16string Record(std::vector<std::u16string> fields);
// A quote record in file order: Symbol, Exchange, PrevClose, EPS,
// LastTrdDate, PER, LastPrice, Change, then "*" for the rest.
std::u16string Quote(const std::u16string& symbol, const std::u16string& exchange, const std::u16string& last = u"*",
                     const std::u16string& change = u"*");
// A lot: Account, Symbol, Exchange, LastPrice, Change, NbrShares,
// PricePerShare, Commission, TxDate as given, "*" for the rest.
std::u16string Lot(std::vector<std::u16string> fields);

// The bytes of a data file that holds the records and one unit more after
// them, which starts no whole record: the reader drops it and a save never
// writes it back, so a file that still ends with it has not been written.
std::string Unwritten(const std::u16string& records);

}  // namespace zebtest
