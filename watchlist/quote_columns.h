// The quote view's columns, one row each, in the order they are inserted
// and numbered; the hidden row-index column follows the last one shown.
#pragma once

#include "common/list_columns.h"
#include "watchlist/quotes.h"

#define QUOTE_FIELD(name) offsetof(QuoteRecord, name)

// The rows of the table, in the order the columns are inserted and
// numbered.
enum QuoteColumn {
    QuoteSymbol, QuoteExchange, QuoteLastPrice, QuoteChange, QuotePctChange, QuoteVolume, QuotePrevClose, QuoteEPS,
    QuoteLastTrdDate, QuoteLastTrdTime, QuotePER, QuoteMarketCap, QuoteHighPrice, QuoteLowPrice, QuoteYearHigh,
    QuoteYearLow, QuoteSharesOut, QuoteCoName, QUOTE_COLUMNS
};

// Laid out by hand, a row per column in columns. Check boxes: the control
// id, its label, its tab slot, its column (0 left, 1 right) and line.
// clang-format off
inline constexpr ListColumn QuoteColumns[QUOTE_COLUMNS] = {
    // row             settings value  header      width alignment     field                      kind            box   label            tab col line default
    {QuoteSymbol,      NULL,          u"Symbol",        70, LVCFMT_LEFT,  QUOTE_FIELD(Symbol),      TextColumn,        0, NULL,              -1, 0, 0, -1},
    {QuoteExchange,    u"Exchange",   u"Exch",          45, LVCFMT_LEFT,  QUOTE_FIELD(Exchange),    ExchangeColumn, 1001, u"Exchange",        0, 0, 0,  0},
    {QuoteLastPrice,   u"LastPrice",  u"Last $",        55, LVCFMT_RIGHT, QUOTE_FIELD(LastPrice),   NumberColumn,   1006, u"Last Price",      1, 0, 1,  1},
    {QuoteChange,      u"Change",     u"Change",        60, LVCFMT_RIGHT, QUOTE_FIELD(Change),      NumberColumn,   1007, u"Change",          2, 0, 2,  2},
    {QuotePctChange,   u"PctChange",  u"% Chg",         60, LVCFMT_RIGHT, QUOTE_FIELD(PctChange),   NumberColumn,   1008, u"Pct Change",      3, 0, 3,  3},
    {QuoteVolume,      u"Volume",     u"Volume",        75, LVCFMT_RIGHT, QUOTE_FIELD(Volume),      NumberColumn,   1009, u"Volume",          4, 0, 4,  4},
    {QuotePrevClose,   u"PrevClose",  u"Prev Close",    65, LVCFMT_RIGHT, QUOTE_FIELD(PrevClose),   NumberColumn,   1002, u"Prev Close",      5, 0, 5,  6},
    {QuoteEPS,         u"EPS",        u"EPS",           65, LVCFMT_RIGHT, QUOTE_FIELD(EPS),         NumberColumn,   1003, u"EPS",             6, 0, 6,  5},
    {QuoteLastTrdDate, u"LastTrdDate",u"Last Trd Date", 65, LVCFMT_RIGHT, QUOTE_FIELD(LastTrdDate), NumberColumn,   1005, u"Last Trd Dt",     8, 0, 8,  7},
    {QuoteLastTrdTime, u"LastTrdTime",u"Trade Time",    65, LVCFMT_RIGHT, QUOTE_FIELD(LastTrdTime), NumberColumn,   1010, u"Last Trd Time",  16, 1, 7, 10},
    {QuotePER,         u"PER",        u"PER",           65, LVCFMT_RIGHT, QUOTE_FIELD(PER),         NumberColumn,   1004, u"P/E Ratio",       7, 0, 7,  8},
    {QuoteMarketCap,   u"MarketCap",  u"Market Cap",    75, LVCFMT_RIGHT, QUOTE_FIELD(MarketCap),   NumberColumn,   1020, u"Market Cap",     15, 1, 6,  9},
    {QuoteHighPrice,   u"HighPrice",  u"High",          50, LVCFMT_RIGHT, QUOTE_FIELD(HighPrice),   NumberColumn,   1012, u"High Price",      9, 1, 0, 11},
    {QuoteLowPrice,    u"LowPrice",   u"Low",           50, LVCFMT_RIGHT, QUOTE_FIELD(LowPrice),    NumberColumn,   1013, u"Low Price",      10, 1, 1, 12},
    {QuoteYearHigh,    u"YearHigh",   u"Yr High",       60, LVCFMT_RIGHT, QUOTE_FIELD(YearHigh),    NumberColumn,   1014, u"Year High",      11, 1, 2, 13},
    {QuoteYearLow,     u"YearLow",    u"Yr Low",        60, LVCFMT_RIGHT, QUOTE_FIELD(YearLow),     NumberColumn,   1015, u"Year Low",       12, 1, 3, 14},
    {QuoteSharesOut,   u"SharesOut",  u"Shares Out",    95, LVCFMT_RIGHT, QUOTE_FIELD(SharesOut),   TextColumn,     1016, u"Shares Out",     14, 1, 5, 15},
    {QuoteCoName,      u"CoName",     u"Company Name", 120, LVCFMT_LEFT,  QUOTE_FIELD(CoName),      TextColumn,     1017, u"Name",           13, 1, 4, 16},
};
// clang-format on
static_assert(QUOTE_COLUMNS < MAX_LIST_COLUMNS, "the row-index column too needs a sort direction");
static_assert(ColumnRowsInPlace(QuoteColumns, QUOTE_COLUMNS), "every row stands at its enum");
static_assert(ColumnSlotsComplete(QuoteColumns, QUOTE_COLUMNS), "every check box and every default has its place");
