// The two things zeb-data does: export a list of the device as CSV or
// JSON, and import a list from CSV into the device's data files.
#pragma once

#include "columns.h"
#include "ledger.h"

#include <string>

namespace zebdata {

// Exit codes.
enum Outcome { Done = 0, Refused = 1, Usage = 2, ZebRunning = 3 };

enum class Format { Csv, Json };

// Writes the list to output ("" or "-" for standard output; a file is
// replaced whole).
int exportList(ListKind kind, Format format, const std::string& output);

// Writes the lots as purchases, or the quotes as prices, in a journal of
// ledger or beancount, to output as exportList does. A lot whose date
// cannot be read refuses the export: nothing is written.
int exportJournal(ListKind kind, Journal journal, const JournalOptions& options, const std::string& output);

// Reads the CSV file ("-" for standard input) and adds its rows to the
// list, or with replace puts them in its place. Nothing is written unless
// every row is sound; with dryRun nothing at all, but what would be done
// is told.
int importList(ListKind kind, const std::string& input, bool replace, bool dryRun);

}  // namespace zebdata
