// A watch-list row's fields, one line each, in the record's order. The
// record itself, the quote file's field list, the fields a new row starts
// with "*" in, the request's format tags and the parser's values are all
// made from these lines, so a field is one line here and its real users.
#pragma once

#include "common/datafile.h"

#define MAX_QUOTES 200

// name: the field, and the settings value of its column; width: its
// capacity in units, the terminator included; file: its place in the
// quote file; answer: its place in the quote service's answer line (the
// symbol, which brings its exchange's suffix, first and the shares figure,
// which runs to the line's end, last; 0: no answer gives the field) and
// tag the format tag that asks for it; star: a new row holds "*" in it.
// Every row ends in a backslash, the blank line after the last one ends
// the table.
// clang-format off
#define QUOTE_RECORD_TABLE(FIELD) \
    /*    name         width file answer tag   star */ \
    FIELD(Symbol,         10,   1,   1, u"s",  FALSE) \
    FIELD(Exchange,        2,   2,   0, u"",   FALSE) \
    FIELD(PrevClose,      10,   3,   2, u"p",  TRUE) \
    FIELD(EPS,            10,   4,   3, u"e",  TRUE) \
    FIELD(PER,            10,   6,   4, u"r",  TRUE) \
    FIELD(LastTrdDate,    11,   5,  12, u"d1", TRUE) \
    FIELD(LastPrice,      10,   7,   5, u"l1", TRUE) \
    FIELD(Change,         10,   8,   6, u"c1", TRUE) \
    FIELD(PctChange,      10,   9,   7, u"p2", TRUE) \
    FIELD(Volume,         15,  10,   8, u"v",  TRUE) \
    FIELD(MarketCap,      15,  11,   9, u"j1", TRUE) \
    FIELD(LastTrdTime,    10,  12,  13, u"t1", TRUE) \
    FIELD(Reserved,       10,  13,   0, u"",   TRUE) \
    FIELD(HighPrice,      10,  14,  15, u"h",  TRUE) \
    FIELD(LowPrice,       10,  15,  14, u"g",  TRUE) \
    FIELD(YearHigh,       10,  16,  10, u"k",  TRUE) \
    FIELD(YearLow,        10,  17,  11, u"j",  TRUE) \
    FIELD(SharesOut,      15,  18,  17, u"j2", TRUE) \
    FIELD(CoName,         20,  19,  16, u"n",  TRUE) \

// One watch-list row: fixed-width texts, widths counting the terminator.
struct QuoteRecord {
#define QUOTE_RECORD_MEMBER(name, width, ...) WCHAR name[width];
    QUOTE_RECORD_TABLE(QUOTE_RECORD_MEMBER)
#undef QUOTE_RECORD_MEMBER
};
static_assert(sizeof(QuoteRecord) == 208 * sizeof(WCHAR), "a quote record is 208 units");

enum QuoteField {
#define QUOTE_RECORD_ENUM(name, ...) QuoteField##name,
    QUOTE_RECORD_TABLE(QUOTE_RECORD_ENUM)
#undef QUOTE_RECORD_ENUM
    QUOTE_FIELDS
};

struct QuoteRecordField {
    size_t Offset;
    int Width;
    int FilePlace;
    int AnswerPlace;
    LPCWSTR Tag;
    BOOL Star;
};

inline constexpr QuoteRecordField QuoteRecordFields[QUOTE_FIELDS] = {
#define QUOTE_RECORD_ROW(name, width, file, answer, tag, star) {offsetof(QuoteRecord, name), width, file, answer, tag, star},
    QUOTE_RECORD_TABLE(QUOTE_RECORD_ROW)
#undef QUOTE_RECORD_ROW
};
// clang-format on
static_assert(FilePlacesComplete(QuoteRecordFields), "every field has one place in the quote file");

// The answer's places from 1 on, each taken once, every one with its tag.
constexpr int QuoteAnswerPlaces()
{
    int places = 0;
    for (const QuoteRecordField& field : QuoteRecordFields)
        places += field.AnswerPlace > 0;
    return places;
}
constexpr bool AnswerPlacesComplete()
{
    for (int place = 1; place <= QuoteAnswerPlaces(); place++) {
        int taken = 0;
        for (const QuoteRecordField& field : QuoteRecordFields)
            taken += field.AnswerPlace == place;
        if (taken != 1)
            return false;
    }
    for (const QuoteRecordField& field : QuoteRecordFields)
        if ((field.AnswerPlace > 0) != (field.Tag[0] != 0))
            return false;
    return true;
}
static_assert(AnswerPlacesComplete(), "every answered field has one place in the answer and a tag");

// The quote file's fields, in its order.
inline constexpr DataFileFields<QUOTE_FIELDS> QuoteFileFields = FileOrder(QuoteRecordFields);

inline LPWSTR QuoteFieldText(QuoteRecord* record, int field)
{
    return (LPWSTR)((BYTE*)record + QuoteRecordFields[field].Offset);
}
