// Fuzz entry for zeb-data's import: any bytes as the CSV of an import (the
// first byte chooses the lots or the watch list, and whether the rows
// replace the list), read, checked and applied to the tables as an import
// does before it writes. Whatever comes in, every field stored ends inside
// its width and holds nothing the data files cannot: no "#" in the field
// read up to the record's "#" (a company name, a date), no "," but in a
// company name.
#include "import.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void checkStored(const zebdata::List& list)
{
    int n = zebdata::rowsInUse(list);
    for (int row = 0; row < n; row++) {
        for (const zebdata::Column& column : list.columns) {
            const char16_t* text = zebdata::fieldText(list, row, column);
            int length = 0;
            while (length < column.width && text[length] != 0)
                length++;
            if (length == column.width || length == 0)
                abort();  // unterminated, or empty where an import stores "*"
            for (int i = 0; i < length; i++) {
                char16_t c = text[i];
                bool last = column.check == zebdata::Check::Name || column.check == zebdata::Check::Date;
                if ((c == u'#' && last) || (c == u',' && column.check != zebdata::Check::Name))
                    abort();
            }
        }
    }
    if (n < list.maxRows) {
        const unsigned char* after = static_cast<const unsigned char*>(list.rows) + size_t(n) * list.rowSize;
        for (size_t i = 0; i < list.rowSize * size_t(list.maxRows - n); i++)
            if (after[i] != 0)
                abort();  // a row behind the end of the table
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const zebdata::List& quotes = zebdata::listOf(zebdata::ListKind::Quotes);
    const zebdata::List& list = zebdata::listOf(data[0] & 1 ? zebdata::ListKind::Lots : zebdata::ListKind::Quotes);
    bool replace = data[0] & 2;
    std::memset(QuoteTable, 0, sizeof QuoteTable);
    std::memset(PortfolioTable, 0, sizeof PortfolioTable);
    AddQuoteRow(u"MSFT", u"U", u"*");

    std::vector<zebdata::Row> rows;
    std::vector<std::string> problems, warnings;
    std::string_view csv(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (zebdata::checkInput(list, "fuzz", csv, rows, problems, warnings)) {
        if (!problems.empty())
            abort();
        zebdata::Changes changes;
        zebdata::applyRows(list, "fuzz", rows, replace, changes, problems, warnings);
    } else if (problems.empty()) {
        abort();  // refused without saying why
    }
    checkStored(quotes);
    checkStored(zebdata::listOf(zebdata::ListKind::Lots));
    return 0;
}
