// The portfolio in memory and in the file "/ZebData/ZebPort.ZEB": UTF-16LE,
// a byte order mark, then every lot in use as nine fields, "," between
// fields and "#" after the last; opening, reading, writing, and the
// start-up load.
#include "app/app.h"
#include "portfolio/portfolio.h"
#include "settings/settings.h"

PortfolioRecord PortfolioTable[MAX_LOTS];

struct PortfolioFileField {
    size_t Offset;
    int Width;
};

#define FIELD(name) {offsetof(PortfolioRecord, name), int(sizeof(PortfolioRecord::name) / sizeof(WCHAR))}

static const PortfolioFileField PortfolioFileFields[9] = {
    FIELD(Account),   FIELD(Symbol),        FIELD(Exchange),   FIELD(LastPrice), FIELD(Change),
    FIELD(NbrShares), FIELD(PricePerShare), FIELD(Commission), FIELD(TxDate),
};

static LPWSTR FieldText(PortfolioRecord* record, int field)
{
    return (LPWSTR)((BYTE*)record + PortfolioFileFields[field].Offset);
}

HANDLE OpenPortfolioFile(BOOL rewrite)
{
    HANDLE file = CreateFileW(PortfolioFileName, GENERIC_READ | GENERIC_WRITE, 0, NULL,
                              rewrite ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        MessageBoxW(NULL, u"Could not open the portfolio file", u"Error", MB_OK);
    return file;
}

int WritePortfolioFile(HANDLE file)
{
    static const WCHAR ByteOrderMark = 0xFEFF;
    static const WCHAR Missing = u'*';
    static const WCHAR Comma = u',';
    static const WCHAR Hash = u'#';
    DWORD written = 0;
    for (int row = 0; row < MAX_LOTS && PortfolioTable[row].Symbol[0] != 0; row++) {
        if (row == 0)
            WriteFile(file, &ByteOrderMark, sizeof(WCHAR), &written, NULL);
        for (int field = 0; field < 9; field++) {
            LPCWSTR text = FieldText(&PortfolioTable[row], field);
            int length = 0;
            while (length < PortfolioFileFields[field].Width - 1 && text[length] != 0)
                length++;
            if (length == 0)
                WriteFile(file, &Missing, sizeof(WCHAR), &written, NULL);
            else
                WriteFile(file, text, (DWORD)(length * sizeof(WCHAR)), &written, NULL);
            WriteFile(file, field < 8 ? &Comma : &Hash, sizeof(WCHAR), &written, NULL);
        }
    }
    return 1;
}

// Reads the field that starts at data[pos], up to the separator, keeping at
// most width - 1 units. Returns the position after the separator, or -1
// when the data ends first.
static int ReadField(const WCHAR* data, int units, int pos, WCHAR separator, LPWSTR field, int width)
{
    int kept = 0;
    while (pos < units && data[pos] != separator) {
        if (kept < width - 1)
            field[kept++] = data[pos];
        pos++;
    }
    field[kept] = 0;
    return pos < units ? pos + 1 : -1;
}

// The files this system writes never hold a damaged record; one damaged
// elsewhere is read without running past the data or a field: an overlong
// field is cut to its width, and a record that the data ends inside, or
// whose symbol is empty, is dropped.
int ReadPortfolioFile(HANDLE file)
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
    int units = (int)(read / sizeof(WCHAR));

    // Unit 0 is the byte order mark, whatever it holds.
    int pos = 1;
    int row = 0;
    while (row < MAX_LOTS && pos < units) {
        PortfolioRecord* record = &PortfolioTable[row];
        for (int field = 0; field < 9 && pos >= 0; field++)
            pos = ReadField(data, units, pos, field < 8 ? u',' : u'#', FieldText(record, field),
                            PortfolioFileFields[field].Width);
        if (pos < 0) {
            memset(record, 0, sizeof(PortfolioRecord));
            break;
        }
        if (record->Symbol[0] == 0) {
            memset(record, 0, sizeof(PortfolioRecord));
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

int LoadPortfolio()
{
    HANDLE file = OpenPortfolioFile(FALSE);
    if (file == INVALID_HANDLE_VALUE) {
        MessageBoxW(NULL, u"Could not open the Portfolio file", u"Error", MB_OK);
        return 0;
    }
    DWORD size = GetFileSize(file, NULL);
    if (size == INVALID_FILE_SIZE) {
        MessageBoxW(NULL, u"Could not find file size", u"Error", MB_OK);
        // Closed all the same, so that later saves can open it.
        CloseHandle(file);
        return 0;
    }
    if (size == 0) {
        // An empty portfolio shows every column again.
        memset(PortfolioTable, 0, sizeof(PortfolioTable));
        WritePortfolioFile(file);
        WritePortfolioColumnDefaults();
    } else {
        ReadPortfolioFile(file);
    }
    CloseHandle(file);
    return 1;
}
