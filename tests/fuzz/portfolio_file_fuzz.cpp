// Fuzz entry for the portfolio file reader: any bytes as
// "/ZebData/ZebPort.ZEB" on a temporary device, read as the start-up load
// reads it. The reader must stay within the data and within every field,
// and leave a table whose rows are sound.
#include "data_file.h"
#include "portfolio/portfolio.h"

#include <cstring>

namespace {

bool FieldsSound(const PortfolioRecord& r) { return datafile::fieldsTerminated(&r, LotRecordFields); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    datafile::device().write("ZebPort.ZEB", data, size);
    memset(PortfolioTable, 0, sizeof PortfolioTable);
    HANDLE file = OpenPortfolioFile(FALSE);
    if (file == INVALID_HANDLE_VALUE)
        abort();
    if (ReadPortfolioFile(file) != 1)
        abort();
    CloseHandle(file);
    datafile::checkTable(PortfolioTable, datafile::countUnits(data, size, u'#'), FieldsSound);
    return 0;
}
