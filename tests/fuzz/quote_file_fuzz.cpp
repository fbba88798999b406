// Fuzz entry for the quote file reader: any bytes as "/ZebData/ZebData.ZEB"
// on a temporary device, read as the start-up load reads it. The reader
// must stay within the data and within every field, and leave a table
// whose rows are sound.
#include "data_file.h"
#include "watchlist/quotes.h"

#include <cstring>

namespace {

bool FieldsSound(const QuoteRecord& r)
{
    using datafile::terminated;
    return terminated(r.Symbol) && terminated(r.Exchange) && terminated(r.PrevClose) && terminated(r.EPS) &&
           terminated(r.PER) && terminated(r.LastTrdDate) && terminated(r.LastPrice) && terminated(r.Change) &&
           terminated(r.PctChange) && terminated(r.Volume) && terminated(r.MarketCap) && terminated(r.LastTrdTime) &&
           terminated(r.Reserved) && terminated(r.HighPrice) && terminated(r.LowPrice) && terminated(r.YearHigh) &&
           terminated(r.YearLow) && terminated(r.SharesOut) && terminated(r.CoName);
}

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
