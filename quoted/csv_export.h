// CSV exports as people have them (a broker's or a finance site's
// download, a spreadsheet saved as CSV) read into quotes: the columns
// found by their names, each symbol's latest row its quote.
#pragma once

#include "market.h"

#include <ctime>
#include <string>
#include <string_view>

namespace quoted {

struct CsvOptions {
    std::string symbol;    // for an export of one ticker without a symbol column; "" to take the file's name
    std::string fileName;  // the file, for its name
};

// A problem refuses the whole file (it is no CSV, a column it needs is
// missing, its dates are day first); a warning names a row or a cell left
// out of a file used all the same. Each names its line and column.
ParsedMarket parseCsvExport(std::string_view text, const CsvOptions& options, time_t loadedAt);

// The symbol Zeb asks for, for a symbol as an export writes it ("brk.b" is
// "BRK-B", "ry.to" is "RY.TO"); false with what to write instead.
bool zebSymbol(std::string_view written, std::string& symbol, std::string& advice);

const char* csvExportFormat();

}  // namespace quoted
