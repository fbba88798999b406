// Opening, reading and writing the data files, shared by the quote file and
// the portfolio file.
#include "common/datafile.h"
#include "common/views.h"

// The two data files, at most, whose start-up load failed.
#define MAX_UNLOADED 2
static LPCWSTR UnloadedFiles[MAX_UNLOADED];

static BOOL IsUnloaded(LPCWSTR name)
{
    for (int i = 0; i < MAX_UNLOADED; i++)
        if (UnloadedFiles[i] != NULL && wcscmp(UnloadedFiles[i], name) == 0)
            return TRUE;
    return FALSE;
}

void KeepDataFileUnloaded(LPCWSTR name)
{
    if (IsUnloaded(name))
        return;
    for (int i = 0; i < MAX_UNLOADED; i++)
        if (UnloadedFiles[i] == NULL) {
            UnloadedFiles[i] = name;
            return;
        }
}

HANDLE OpenDataFile(LPCWSTR name, LPCWSTR failure, BOOL rewrite)
{
    if (rewrite && IsUnloaded(name)) {
        MessageBoxW(NULL, failure, u"Error", MB_OK);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, rewrite ? CREATE_ALWAYS : OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        MessageBoxW(NULL, failure, u"Error", MB_OK);
    return file;
}

int CloseDataFile(HANDLE file, LPCWSTR what)
{
    if (CloseHandle(file))
        return 1;
    DWORD error = GetLastError();
    WCHAR reason[160];
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, reason, 160, NULL) ==
        0)
        wsprintfW(reason, u"Error %u.", (unsigned)error);
    WCHAR text[256];
    wsprintfW(text, u"Could not save %s: %s", what, reason);
    MessageBoxW(NULL, text, u"Error", MB_OK);
    return 0;
}

void WriteByteOrderMark(HANDLE file)
{
    static const WCHAR ByteOrderMark = BYTE_ORDER_MARK;
    DWORD written = 0;
    WriteFile(file, &ByteOrderMark, sizeof(WCHAR), &written, NULL);
}

// Room for a record's text on its way to the file: a quote record takes
// at most 208 units, fields and separators.
#define RECORD_UNITS 256

void WriteDataRecord(HANDLE file, void* record, const DataFileField* fields, int count)
{
    WCHAR line[RECORD_UNITS];
    int used = 0;
    DWORD written = 0;
    for (int field = 0; field < count; field++) {
        // A record longer than the room goes out in pieces.
        if (used + fields[field].Width + 1 > RECORD_UNITS) {
            WriteFile(file, line, (DWORD)(used * sizeof(WCHAR)), &written, NULL);
            used = 0;
        }
        LPCWSTR text = DataFieldText(record, &fields[field]);
        LPCWSTR last = text + fields[field].Width - 1;
        LPWSTR at = line + used;
        LPWSTR start = at;
        while (text < last && *text != 0)
            *at++ = *text++;
        if (at == start)
            *at++ = u'*';
        *at++ = field < count - 1 ? u',' : u'#';
        used = (int)(at - line);
    }
    WriteFile(file, line, (DWORD)(used * sizeof(WCHAR)), &written, NULL);
}

int ReadDataFile(HANDLE file, WCHAR** data, int* units)
{
    *data = NULL;
    *units = 0;
    DWORD size = GetFileSize(file, NULL);
    if (size == 0 || size == INVALID_FILE_SIZE)
        return 1;
    *data = (WCHAR*)LocalAlloc(LMEM_ZEROINIT, ((size_t)size + 1) * sizeof(WCHAR));
    if (*data == NULL) {
        MessageBoxW(MainWindow, u"Not enough memory", u"Error", MB_OK);
        return 0;
    }
    DWORD read = 0;
    ReadFile(file, *data, size, &read, NULL);
    // An odd last byte is no unit.
    *units = (int)(read / sizeof(WCHAR));
    return 1;
}

int ReadDataField(const WCHAR* data, int units, int pos, WCHAR separator, LPWSTR field, int width, BOOL firstAlways,
                  int* length)
{
    int start = pos;
    int kept = 0;
    if (firstAlways && pos < units) {
        if (kept < width - 1)
            field[kept++] = data[pos];
        pos++;
    }
    while (pos < units && data[pos] != separator) {
        if (kept < width - 1)
            field[kept++] = data[pos];
        pos++;
    }
    field[kept] = 0;
    *length = pos - start;
    return pos < units ? pos + 1 : -1;
}

// The position of the "#" that ends the record starting at pos, or -1
// when the data ends first; the rules are ReadDataRecord's. A "#" that
// comes before the record has all its fields may end it only once the
// record has a symbol. When the record reads on to more than its fields,
// it is cut at such a "#": at the first whose rest reads as one record
// (where the last field may hold ",", as at least one), else at the first
// (where the last field may hold ",", at none).
#define MAX_MARKS 32
// Far more than any record holds, overlong fields included: a record is
// looked for no further, so that damaged data is read in one pass and not
// once for each record.
#define RECORD_LOOKAHEAD 4096
static int DataRecordEnd(const WCHAR* data, int units, int pos, int count, int symbolField, BOOL firstAlways,
                         BOOL lastHoldsCommas)
{
    int commas = 0;  // those that end a field, and on into the last field
    int marks = 0;
    int markAt[MAX_MARKS];
    int commasAtMark[MAX_MARKS];
    BOOL fieldStart = TRUE;
    BOOL symbol = FALSE;  // the symbol has a unit
    for (int p = pos; p < units; p++) {
        WCHAR unit = data[p];
        if (p - pos == RECORD_LOOKAHEAD) {
            if (marks > 0)
                return markAt[0];
            while (p < units && data[p] != u'#')
                p++;
            return p < units ? p : -1;
        }
        if (unit == u'#') {
            if (commas >= count - 1) {
                if (marks == 0 || commas == count - 1)
                    return p;
                for (int m = 0; m < marks; m++) {
                    int rest = commas - commasAtMark[m];
                    if (rest == count - 1 || (lastHoldsCommas && rest > count - 1))
                        return markAt[m];
                }
                return lastHoldsCommas ? p : markAt[0];
            }
            if (symbol && marks < MAX_MARKS) {
                markAt[marks] = p;
                commasAtMark[marks] = commas;
                marks++;
            }
        } else if (!(fieldStart && firstAlways) && unit == u',') {
            commas++;
            fieldStart = TRUE;
            continue;
        }
        if (commas == symbolField)
            symbol = TRUE;
        fieldStart = FALSE;
    }
    return marks > 0 ? markAt[0] : -1;
}

int ReadDataRecord(const WCHAR* data, int units, int pos, void* record, const DataFileField* fields, int count,
                   int symbolField, BOOL firstAlways, BOOL lastHoldsCommas, int* lengths)
{
    int end = DataRecordEnd(data, units, pos, count, symbolField, firstAlways, lastHoldsCommas);
    if (end < 0)
        return -1;
    int field = 0;
    for (; field < count && pos >= 0; field++) {
        // The last field runs to the record's end, which nothing but
        // that "#" ends.
        BOOL last = field == count - 1;
        LPWSTR text = DataFieldText(record, &fields[field]);
        pos = ReadDataField(data, end, pos, last ? u'#' : u',', text, fields[field].Width, firstAlways, &lengths[field]);
        if (pos < 0 && !last && text[0] == 0)
            wcscpy(text, u"*");
    }
    // A record cut short: what it lacks is missing.
    for (; field < count; field++) {
        wcscpy(DataFieldText(record, &fields[field]), u"*");
        lengths[field] = 0;
    }
    return end + 1;
}

int SettleDataRecord(void* record, size_t size, LPWSTR symbol, int pos)
{
    if (pos < 0 || symbol[0] == 0) {
        memset(record, 0, size);
        return pos < 0 ? RecordCut : RecordDropped;
    }
    for (int i = 0; symbol[i] != 0; i++)
        if (symbol[i] == u'.')
            symbol[i] = u'-';
    return RecordKept;
}
