// The quote file "/ZebData/ZebData.ZEB": UTF-16LE, a byte order mark, then
// every row in use as 19 fields in file order, "," between fields and "#"
// after the last; opening, reading, writing and seeding, and the deletion
// of a row.
#include "app/app.h"
#include "watchlist/quotes.h"

// One field of the file, in file order: where it lies in the record and its
// capacity in units, terminator included.
struct QuoteFileField {
    size_t Offset;
    int Width;
};

#define FIELD(name) {offsetof(QuoteRecord, name), int(sizeof(QuoteRecord::name) / sizeof(WCHAR))}

// LastTrdDate comes before PER in the file, unlike in the record.
static const QuoteFileField QuoteFileFields[19] = {
    FIELD(Symbol),    FIELD(Exchange),  FIELD(PrevClose), FIELD(EPS),         FIELD(LastTrdDate),
    FIELD(PER),       FIELD(LastPrice), FIELD(Change),    FIELD(PctChange),   FIELD(Volume),
    FIELD(MarketCap), FIELD(LastTrdTime), FIELD(Reserved), FIELD(HighPrice),  FIELD(LowPrice),
    FIELD(YearHigh),  FIELD(YearLow),   FIELD(SharesOut), FIELD(CoName),
};

static LPWSTR FieldText(QuoteRecord* record, int field)
{
    return (LPWSTR)((BYTE*)record + QuoteFileFields[field].Offset);
}

HANDLE OpenQuoteFile(BOOL rewrite)
{
    HANDLE file = CreateFileW(QuoteFileName, GENERIC_READ | GENERIC_WRITE, 0, NULL,
                              rewrite ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        MessageBoxW(NULL, u"Could not open the quote file", u"Error", MB_OK);
    return file;
}

int WriteQuoteFile(HANDLE file)
{
    static const WCHAR ByteOrderMark = 0xFEFF;
    static const WCHAR Missing = u'*';
    static const WCHAR Comma = u',';
    static const WCHAR Hash = u'#';
    DWORD written = 0;
    for (int row = 0; row < MAX_QUOTES && QuoteTable[row].Symbol[0] != 0; row++) {
        if (row == 0)
            WriteFile(file, &ByteOrderMark, sizeof(WCHAR), &written, NULL);
        for (int field = 0; field < 19; field++) {
            LPCWSTR text = FieldText(&QuoteTable[row], field);
            int length = 0;
            while (length < QuoteFileFields[field].Width - 1 && text[length] != 0)
                length++;
            if (length == 0)
                WriteFile(file, &Missing, sizeof(WCHAR), &written, NULL);
            else
                WriteFile(file, text, (DWORD)(length * sizeof(WCHAR)), &written, NULL);
            WriteFile(file, field < 18 ? &Comma : &Hash, sizeof(WCHAR), &written, NULL);
        }
    }
    return 1;
}

// Reads the field that starts at data[pos]: its first unit whatever it is,
// then every unit up to the separator. Keeps at most width - 1 of them in
// the field and counts them all in *length. Returns the position after the
// separator, or -1 when the data ends first.
static int ReadField(const WCHAR* data, int units, int pos, WCHAR separator, LPWSTR field, int width, int* length)
{
    int start = pos;
    int kept = 0;
    if (pos >= units)
        return -1;
    do {
        if (kept < width - 1)
            field[kept++] = data[pos];
        pos++;
    } while (pos < units && data[pos] != separator);
    field[kept] = 0;
    *length = pos - start;
    return pos < units ? pos + 1 : -1;
}

// The files this system writes never hold a damaged record; one that was
// damaged elsewhere is read without running past the data or a field:
// an overlong field is cut to its width, and a record that the data ends
// inside, or whose symbol comes out empty, is dropped.
int ReadQuoteFile(HANDLE file)
{
    DWORD size = GetFileSize(file, NULL);
    if (size == 0 || size == INVALID_FILE_SIZE)
        return 1;
    WCHAR* data = (WCHAR*)LocalAlloc(LMEM_ZEROINIT, ((size_t)size + 1) * sizeof(WCHAR));
    if (data == NULL) {
        MessageBoxW(MainWindow, u"Not enough memory", u"Error", MB_OK);
        return 0;
    }
    DWORD read = 0;
    ReadFile(file, data, size, &read, NULL);
    // An odd last byte is no unit.
    int units = (int)(read / sizeof(WCHAR));

    // Unit 0 is the byte order mark, whatever it holds.
    int pos = 1;
    int row = 0;
    while (row < MAX_QUOTES && pos < units) {
        QuoteRecord* record = &QuoteTable[row];
        int length = 0;
        for (int field = 0; field < 19 && pos >= 0; field++) {
            pos = ReadField(data, units, pos, field < 18 ? u',' : u'#', FieldText(record, field),
                            QuoteFileFields[field].Width, &length);
            if (field == 1 && length == 1 && record->Exchange[0] == u'C')
                wcscpy(record->Exchange, u"T");
        }
        if (pos < 0) {
            memset(record, 0, sizeof(QuoteRecord));
            break;
        }
        if (record->Symbol[0] == 0) {
            memset(record, 0, sizeof(QuoteRecord));
            continue;
        }
        for (int i = 0; record->Symbol[i] != 0; i++)
            if (record->Symbol[i] == u'.')
                record->Symbol[i] = u'-';
        row++;
    }
    LocalFree(data);
    return 1;
}

void SeedQuoteTable()
{
    memset(QuoteTable, 0, sizeof(QuoteTable));
    QuoteRecord* record = &QuoteTable[0];
    for (int field = 2; field < 19; field++)
        wcscpy(FieldText(record, field), u"*");
    wcscpy(record->Symbol, u"MSFT");
    wcscpy(record->Exchange, u"U");
}

int DeleteQuoteRow()
{
    WCHAR indexText[10] = {0};
    LVITEMW item = {};
    item.iSubItem = QuoteIndexColumn;
    item.pszText = indexText;
    item.cchTextMax = 10;
    SendMessageW(QuoteListView, LVM_GETITEMTEXTW, (WPARAM)FocusedRow, (LPARAM)&item);
    int k = (int)wcstol(indexText, NULL, 10);
    int n = QuoteCount();
    // A list that has no such row gives no row to delete.
    if (k < 0 || k >= n)
        return 1;
    for (int row = k; row < n - 1; row++)
        QuoteTable[row] = QuoteTable[row + 1];
    memset(&QuoteTable[n - 1], 0, sizeof(QuoteRecord));
    return 1;
}
