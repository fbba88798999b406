// The quote file "/ZebData/ZebData.ZEB": UTF-16LE, a byte order mark, then
// every row in use as its fields in file order, "," between fields and "#"
// after the last; opening, reading, writing and seeding.
#include "common/datafile.h"
#include "watchlist/quotes.h"

// The name may hold ",": it is read up to its record's "#".
static_assert(QuoteRecordFields[QuoteFieldCoName].FilePlace == QUOTE_FIELDS, "the name is the file's last field");

HANDLE OpenQuoteFile(BOOL rewrite) { return OpenDataFile(QuoteFileName, u"Could not open the quote file", rewrite); }

int WriteQuoteFile(HANDLE file)
{
    for (int row = 0; row < MAX_QUOTES && QuoteTable[row].Symbol[0] != 0; row++) {
        if (row == 0)
            WriteByteOrderMark(file);
        WriteDataRecord(file, &QuoteTable[row], QuoteFileFields.Fields, QUOTE_FIELDS);
    }
    return 1;
}

int SaveQuoteFile()
{
    HANDLE file = OpenQuoteFile(TRUE);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    WriteQuoteFile(file);
    return CloseDataFile(file, QuoteFileCalled);
}

// The files this system writes never hold a damaged record; one that was
// damaged elsewhere is read without running past the data or a field:
// an overlong field is cut to its width, a record cut short by its "#"
// keeps the fields it has ("*" for the rest) and leaves the next record
// whole, and a record that the data ends inside, or whose symbol comes out
// empty, is dropped.
int ReadQuoteFile(HANDLE file)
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
    while (row < MAX_QUOTES && pos < units) {
        QuoteRecord* record = &QuoteTable[row];
        // A field's first unit is its own, whatever it is; the company
        // name, the last field, may hold ",".
        int lengths[QUOTE_FIELDS];
        pos = ReadDataRecord(data, units, pos, record, QuoteFileFields.Fields, QUOTE_FIELDS,
                             QuoteRecordFields[QuoteFieldSymbol].FilePlace - 1, TRUE, TRUE, lengths);
        if (pos >= 0 && lengths[QuoteRecordFields[QuoteFieldExchange].FilePlace - 1] == 1 &&
            record->Exchange[0] == u'C')
            wcscpy(record->Exchange, u"T");
        int fate = SettleDataRecord(record, sizeof(QuoteRecord), record->Symbol, pos);
        if (fate == RecordCut)
            break;
        if (fate == RecordKept)
            row++;
    }
    LocalFree(data);
    return 1;
}

void SeedQuoteTable()
{
    memset(QuoteTable, 0, sizeof(QuoteTable));
    QuoteRecord* record = &QuoteTable[0];
    SetMissingQuoteFields(record);
    wcscpy(record->Symbol, u"MSFT");
    wcscpy(record->Exchange, u"U");
}
