// The portfolio file "/ZebData/ZebPort.ZEB": UTF-16LE, a byte order mark,
// then every lot in use as its fields in file order, "," between fields
// and "#" after the last; opening, reading, writing, and the start-up load.
#include "common/datafile.h"
#include "portfolio/portfolio.h"
#include "settings/settings.h"

HANDLE OpenPortfolioFile(BOOL rewrite)
{
    return OpenDataFile(PortfolioFileName, u"Could not open the portfolio file", rewrite);
}

int WritePortfolioFile(HANDLE file)
{
    for (int row = 0; row < MAX_LOTS && PortfolioTable[row].Symbol[0] != 0; row++) {
        if (row == 0)
            WriteByteOrderMark(file);
        WriteDataRecord(file, &PortfolioTable[row], PortfolioFileFields.Fields, LOT_FIELDS);
    }
    return 1;
}

int SavePortfolioFile()
{
    HANDLE file = OpenPortfolioFile(TRUE);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    WritePortfolioFile(file);
    return CloseDataFile(file, PortfolioFileCalled);
}

// The files this system writes never hold a damaged record; one damaged
// elsewhere is read without running past the data or a field: an overlong
// field is cut to its width, a record cut short by its "#" keeps the
// fields it has ("*" for the rest) and leaves the next record whole, and a
// record that the data ends inside, or whose symbol is empty, is dropped.
int ReadPortfolioFile(HANDLE file)
{
    WCHAR* data = NULL;
    int units = 0;
    if (!ReadDataFile(file, &data, &units))
        return 0;
    if (data == NULL)
        return 1;

    // A file made by hand may start with its first record.
    int pos = data[0] == BYTE_ORDER_MARK ? 1 : 0;
    int row = 0;
    while (row < MAX_LOTS && pos < units) {
        PortfolioRecord* record = &PortfolioTable[row];
        int lengths[LOT_FIELDS];
        pos = ReadDataRecord(data, units, pos, record, PortfolioFileFields.Fields, LOT_FIELDS,
                             LotRecordFields[LotFieldSymbol].FilePlace - 1, FALSE, FALSE, lengths);
        int fate = SettleDataRecord(record, sizeof(PortfolioRecord), record->Symbol, pos);
        if (fate == RecordCut)
            break;
        if (fate == RecordKept)
            row++;
    }
    LocalFree(data);
    return 1;
}

// A file that is there but cannot be read (another program holds it, it
// may not be read) is never replaced by the empty table of this run.
int LoadPortfolio()
{
    HANDLE file = OpenPortfolioFile(FALSE);
    if (file == INVALID_HANDLE_VALUE) {
        MessageBoxW(NULL, u"Could not open the Portfolio file", u"Error", MB_OK);
        KeepDataFileUnloaded(PortfolioFileName);
        return 0;
    }
    DWORD size = GetFileSize(file, NULL);
    if (size == INVALID_FILE_SIZE) {
        MessageBoxW(NULL, u"Could not find file size", u"Error", MB_OK);
        KeepDataFileUnloaded(PortfolioFileName);
        CloseHandle(file);
        return 0;
    }
    if (size == 0) {
        // An empty portfolio shows every column again.
        memset(PortfolioTable, 0, sizeof(PortfolioTable));
        WritePortfolioFile(file);
        WritePortfolioColumnDefaults();
    } else if (!ReadPortfolioFile(file)) {
        KeepDataFileUnloaded(PortfolioFileName);
    }
    CloseHandle(file);
    return 1;
}
