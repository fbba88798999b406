// The two lists zeb-data moves in and out of the device, as columns: one
// for each field of a watch-list row and of a lot, named as the records
// name them and in the data files' order, with the field's place and
// capacity, and the check an imported value must pass.
#pragma once

#include "portfolio/portfolio.h"
#include "watchlist/quotes.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zebdata {

enum class Check {
    Text,       // anything but the data file's separators
    Name,       // the last field of a watch-list row, read up to its "#": "," allowed
    Symbol,     // the stock entry's symbol rules; on the watch list, what Zeb keeps there
    LotSymbol,  // the stock entry's symbol rules
    LastPrice,  // the stock entry's amount rules, or a price copied from the watch list
    Exchange,   // one exchange code; "C", the Canada TSE's old code, becomes "T"
    Shares,     // digits only, as the shares edit takes them
    Dollars,    // the stock entry's amount rules
    Date,       // a date the date control reads, kept as it shows it (M/d/yy)
    Account,    // no ","
};

struct Column {
    const char* name;
    size_t offset;  // in the record
    int width;      // capacity in UTF-16 units, the terminator included
    Check check;
    bool required;  // an import must name it
};

enum class ListKind { Quotes, Lots };

struct List {
    ListKind kind;
    const char* word;  // "quotes" or "lots" on the command line
    std::span<const Column> columns;
    const char16_t* devicePath;  // the data file
    void* rows;                  // the program's table
    size_t rowSize;
    int maxRows;
};

const List& listOf(ListKind kind);

inline char16_t* fieldText(const List& list, int row, const Column& column)
{
    return reinterpret_cast<char16_t*>(static_cast<unsigned char*>(list.rows) + size_t(row) * list.rowSize +
                                       column.offset);
}

// Rows in use: up to the first empty Symbol.
int rowsInUse(const List& list);

// Checks an imported value and brings it to the form the program stores
// (an empty value, or "*", is the missing value "*"; an empty account is
// the single space the stock entry dialog stores). Returns what is wrong
// with it, in the program's own words where it has them; a value taken
// but worth a word (a date Zeb cannot read, kept as it is) sets *warning.
// asKept takes a value as Zeb keeps it (the rows of a file in an export's
// form): a symbol as written, whatever Zeb keeps on its watch list, and a
// lot's last price the portfolio view copied from it, each with a warning
// where the stock entry would not have taken it so. Otherwise a symbol's
// letters are upper-cased and the stock entry's rules hold.
std::optional<std::string> checkValue(const Column& column, std::u16string& value, std::string* warning = nullptr,
                                      bool asKept = false);

}  // namespace zebdata
