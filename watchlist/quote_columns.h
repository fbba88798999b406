// The quote view's columns, one row each, in the order they are inserted
// and numbered; the hidden row-index column follows the last one shown.
#pragma once

#include "common/list_columns.h"
#include "watchlist/quotes.h"

#define QUOTE_FIELD(name) offsetof(QuoteRecord, name)

// Laid out by hand, a row per column in columns; the enum of the rows and
// the table are both made from these lines, so a column is one line. Check
// boxes: the control id, its label, its tab slot, its column (0 left, 1
// right) and line. Every row ends in a backslash, the blank line after
// the last one ends the table.
// clang-format off
#define QUOTE_COLUMN_TABLE(ROW) \
    /*  row               settings value  header            width alignment     field                     kind            box     label             tab   col  line default */ \
    ROW(QuoteSymbol,      NULL,           u"Symbol",         70, LVCFMT_LEFT,  QUOTE_FIELD(Symbol),      TextColumn,         0, NULL,              -1,  0,  0,   -1) \
    ROW(QuoteExchange,    u"Exchange",    u"Exch",           45, LVCFMT_LEFT,  QUOTE_FIELD(Exchange),    ExchangeColumn,  1001, u"Exchange",        0,  0,  0,    0) \
    ROW(QuoteLastPrice,   u"LastPrice",   u"Last $",         55, LVCFMT_RIGHT, QUOTE_FIELD(LastPrice),   NumberColumn,    1006, u"Last Price",      1,  0,  1,    1) \
    ROW(QuoteChange,      u"Change",      u"Change",         60, LVCFMT_RIGHT, QUOTE_FIELD(Change),      NumberColumn,    1007, u"Change",          2,  0,  2,    2) \
    ROW(QuotePctChange,   u"PctChange",   u"% Chg",          60, LVCFMT_RIGHT, QUOTE_FIELD(PctChange),   NumberColumn,    1008, u"Pct Change",      3,  0,  3,    3) \
    ROW(QuoteVolume,      u"Volume",      u"Volume",         75, LVCFMT_RIGHT, QUOTE_FIELD(Volume),      NumberColumn,    1009, u"Volume",          4,  0,  4,    4) \
    ROW(QuotePrevClose,   u"PrevClose",   u"Prev Close",     65, LVCFMT_RIGHT, QUOTE_FIELD(PrevClose),   NumberColumn,    1002, u"Prev Close",      5,  0,  5,    6) \
    ROW(QuoteEPS,         u"EPS",         u"EPS",            65, LVCFMT_RIGHT, QUOTE_FIELD(EPS),         NumberColumn,    1003, u"EPS",             6,  0,  6,    5) \
    ROW(QuoteLastTrdDate, u"LastTrdDate", u"Last Trd Date",  65, LVCFMT_RIGHT, QUOTE_FIELD(LastTrdDate), NumberColumn,    1005, u"Last Trd Dt",     8,  0,  8,    7) \
    ROW(QuoteLastTrdTime, u"LastTrdTime", u"Trade Time",     65, LVCFMT_RIGHT, QUOTE_FIELD(LastTrdTime), NumberColumn,    1010, u"Last Trd Time",  16,  1,  7,   10) \
    ROW(QuotePER,         u"PER",         u"PER",            65, LVCFMT_RIGHT, QUOTE_FIELD(PER),         NumberColumn,    1004, u"P/E Ratio",       7,  0,  7,    8) \
    ROW(QuoteMarketCap,   u"MarketCap",   u"Market Cap",     75, LVCFMT_RIGHT, QUOTE_FIELD(MarketCap),   NumberColumn,    1020, u"Market Cap",     15,  1,  6,    9) \
    ROW(QuoteHighPrice,   u"HighPrice",   u"High",           50, LVCFMT_RIGHT, QUOTE_FIELD(HighPrice),   NumberColumn,    1012, u"High Price",      9,  1,  0,   11) \
    ROW(QuoteLowPrice,    u"LowPrice",    u"Low",            50, LVCFMT_RIGHT, QUOTE_FIELD(LowPrice),    NumberColumn,    1013, u"Low Price",      10,  1,  1,   12) \
    ROW(QuoteYearHigh,    u"YearHigh",    u"Yr High",        60, LVCFMT_RIGHT, QUOTE_FIELD(YearHigh),    NumberColumn,    1014, u"Year High",      11,  1,  2,   13) \
    ROW(QuoteYearLow,     u"YearLow",     u"Yr Low",         60, LVCFMT_RIGHT, QUOTE_FIELD(YearLow),     NumberColumn,    1015, u"Year Low",       12,  1,  3,   14) \
    ROW(QuoteSharesOut,   u"SharesOut",   u"Shares Out",     95, LVCFMT_RIGHT, QUOTE_FIELD(SharesOut),   TextColumn,      1016, u"Shares Out",     14,  1,  5,   15) \
    ROW(QuoteCoName,      u"CoName",      u"Company Name",  120, LVCFMT_LEFT,  QUOTE_FIELD(CoName),      TextColumn,      1017, u"Name",           13,  1,  4,   16) \

enum QuoteColumn {
#define QUOTE_COLUMN_ENUM(row, ...) row,
    QUOTE_COLUMN_TABLE(QUOTE_COLUMN_ENUM)
#undef QUOTE_COLUMN_ENUM
    QUOTE_COLUMNS
};

inline constexpr ListColumn QuoteColumns[QUOTE_COLUMNS] = {
#define QUOTE_COLUMN_ROW(row, ...) {__VA_ARGS__},
    QUOTE_COLUMN_TABLE(QUOTE_COLUMN_ROW)
#undef QUOTE_COLUMN_ROW
};
// clang-format on
static_assert(QUOTE_COLUMNS < MAX_LIST_COLUMNS, "the row-index column too needs a sort direction");
static_assert(ColumnSlotsComplete(QuoteColumns, QUOTE_COLUMNS), "every check box and every default has its place");
