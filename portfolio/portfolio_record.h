// A lot's fields, one line each, in the record's order: the record and
// the portfolio file's field list are made from these lines.
#pragma once

#include "common/datafile.h"

#define MAX_LOTS 200

// name: the field, and the settings value of its column where it has one;
// width: its capacity in units, the terminator included; file: its place
// in the portfolio file. Every row ends in a backslash, the blank line
// after the last one ends the table.
// clang-format off
#define LOT_RECORD_TABLE(FIELD) \
    /*    name           width file */ \
    FIELD(Account,          10,   1) \
    FIELD(Symbol,           10,   2) \
    FIELD(Exchange,          2,   3) \
    FIELD(LastPrice,        10,   4) \
    FIELD(Change,           10,   5) \
    FIELD(NbrShares,        10,   6) \
    FIELD(PricePerShare,    10,   7) \
    FIELD(Commission,       10,   8) \
    FIELD(TxDate,            9,   9) \

struct PortfolioRecord {
#define LOT_RECORD_MEMBER(name, width, ...) WCHAR name[width];
    LOT_RECORD_TABLE(LOT_RECORD_MEMBER)
#undef LOT_RECORD_MEMBER
};
static_assert(sizeof(PortfolioRecord) == 162, "a portfolio record is 81 units");

enum LotField {
#define LOT_RECORD_ENUM(name, ...) LotField##name,
    LOT_RECORD_TABLE(LOT_RECORD_ENUM)
#undef LOT_RECORD_ENUM
    LOT_FIELDS
};

struct LotRecordField {
    size_t Offset;
    int Width;
    int FilePlace;
};

inline constexpr LotRecordField LotRecordFields[LOT_FIELDS] = {
#define LOT_RECORD_ROW(name, width, file) {offsetof(PortfolioRecord, name), width, file},
    LOT_RECORD_TABLE(LOT_RECORD_ROW)
#undef LOT_RECORD_ROW
};
// clang-format on
static_assert(FilePlacesComplete(LotRecordFields), "every field has one place in the portfolio file");

// The portfolio file's fields, in its order.
inline constexpr DataFileFields<LOT_FIELDS> PortfolioFileFields = FileOrder(LotRecordFields);
