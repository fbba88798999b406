// The data files' common form: UTF-16LE, a byte order mark, then every
// record as its fields in file order, "," between fields and "#" after the
// last, "*" standing for an empty field.
#pragma once

#include "winapi.h"

// One field of a record: where it lies in the record and its capacity in
// units, terminator included.
struct DataFileField {
    size_t Offset;
    int Width;
};

// Laid out by hand: the formatter reads a braced initialiser in a macro as a block.
// clang-format off
#define DATA_FIELD(type, name) {offsetof(type, name), int(sizeof(type::name) / sizeof(WCHAR))}
// clang-format on

inline LPWSTR DataFieldText(void* record, const DataFileField* field)
{
    return (LPWSTR)((BYTE*)record + field->Offset);
}

// A record's fields in its file's order, made from the record's table,
// whose rows (in the record's order) each give Offset, Width and
// FilePlace, the field's place in the file counted from 1.
template <int N>
struct DataFileFields {
    DataFileField Fields[N];
};

template <int N, typename Row>
constexpr DataFileFields<N> FileOrder(const Row (&rows)[N])
{
    DataFileFields<N> order = {};
    for (int row = 0; row < N; row++)
        order.Fields[rows[row].FilePlace - 1] = {rows[row].Offset, rows[row].Width};
    return order;
}

// Every place from 1 to N taken by exactly one row.
template <int N, typename Row>
constexpr bool FilePlacesComplete(const Row (&rows)[N])
{
    for (int place = 1; place <= N; place++) {
        int taken = 0;
        for (int row = 0; row < N; row++)
            taken += rows[row].FilePlace == place;
        if (taken != 1)
            return false;
    }
    return true;
}

// Opens the file for reading and writing, emptied when rewrite is set;
// tells of a failure with the given message. A file whose start-up load
// failed is never opened for a rewrite: the message is shown and nothing
// is opened.
HANDLE OpenDataFile(LPCWSTR name, LPCWSTR failure, BOOL rewrite);

// Marks a data file that exists but could not be loaded at start-up: it
// holds what the user has and this run does not, so for the rest of the
// run no save may replace it.
void KeepDataFileUnloaded(LPCWSTR name);

// Closes a file that a save has written; the file is replaced only then,
// so only then can the save fail (no space left, a device error). On
// failure the user is told which file (what: "the quote file") could not
// be saved and why; the file keeps what it had and the table keeps the
// change for the next save. Returns 1 when the file was saved.
int CloseDataFile(HANDLE file, LPCWSTR what);

#define BYTE_ORDER_MARK 0xFEFF
void WriteByteOrderMark(HANDLE file);
// Writes every field of the record with its separator.
void WriteDataRecord(HANDLE file, void* record, const DataFileField* fields, int count);

// Reads the whole file into a zeroed buffer of *units units and one more;
// *data is NULL when the file is empty or its size unknown. Returns 0, having
// told of it, when there is not the memory; the caller frees *data.
int ReadDataFile(HANDLE file, WCHAR** data, int* units);

// Reads the field that starts at data[pos] up to the separator, keeping at
// most width - 1 units and counting them all in *length. With firstAlways
// the first unit is the field's whatever it is, a separator too. Returns
// the position after the separator, or -1 when the data ends first.
int ReadDataField(const WCHAR* data, int units, int pos, WCHAR separator, LPWSTR field, int width, BOOL firstAlways,
                  int* length);

// Reads the record of count fields that starts at data[pos], each field
// as ReadDataField reads it, its length into lengths[field]. A record ends
// at its "#", and never takes a field of the record after it: a "#" that
// comes before the record has all its fields, once the record has a
// symbol (field symbolField), ends it there (the record is cut short and
// keeps the fields it has, "*" standing in for the others), unless it lies
// inside a field, as it does when the record read on closes with exactly
// its fields. The last field may hold "," where lastHoldsCommas is set,
// which a record's count of fields then does not tell. Returns the
// position after the record's "#", or -1 when the data ends inside the
// record.
int ReadDataRecord(const WCHAR* data, int units, int pos, void* record, const DataFileField* fields, int count,
                   int symbolField, BOOL firstAlways, BOOL lastHoldsCommas, int* lengths);

// What becomes of a record just read, pos being where the reading ended:
// one the data ends inside is cut, one whose symbol is empty is dropped;
// both are emptied again. A kept one has every "." of its symbol made "-".
enum DataRecordFate { RecordCut, RecordDropped, RecordKept };
int SettleDataRecord(void* record, size_t size, LPWSTR symbol, int pos);
