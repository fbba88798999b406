// Fuzz entry for the quote file reader: any bytes as "/ZebData/ZebData.ZEB"
// on a temporary device, read as the start-up load reads it. The reader
// must stay within the data and within every field, and leave a table
// whose rows are sound.
#include "data_file.h"
#include "watchlist/quotes.h"

#include <cstring>

namespace {

bool FieldsSound(const QuoteRecord& r) { return datafile::fieldsTerminated(&r, QuoteRecordFields); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    datafile::device().write("ZebData.ZEB", data, size);
    memset(QuoteTable, 0, sizeof QuoteTable);
    HANDLE file = OpenQuoteFile(FALSE);
    if (file == INVALID_HANDLE_VALUE)
        abort();
    if (ReadQuoteFile(file) != 1)
        abort();
    CloseHandle(file);
    datafile::checkTable(QuoteTable, datafile::countUnits(data, size, u'#'), FieldsSound);
    return 0;
}
