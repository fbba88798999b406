// The quote view's columns, one row each, in the order they are inserted
// and numbered; the hidden row-index column follows the last one shown.
#pragma once

#include "common/list_columns.h"
#include "exchanges/resource.h"
#include "watchlist/quotes.h"

#define QUOTE_FIELD(name) offsetof(QuoteRecord, name)

// Laid out by hand, a row per column in columns.
// clang-format off
inline constexpr ListColumn QuoteColumns[] = {
    // settings value  header       width  alignment     field                       kind       check box  tab default
    {NULL,            u"Symbol",        70, LVCFMT_LEFT,  QUOTE_FIELD(Symbol),      TextColumn,     0,                 -1, -1},
    {u"Exchange",     u"Exch",          45, LVCFMT_LEFT,  QUOTE_FIELD(Exchange),    ExchangeColumn, IDC_Q_EXCHANGE,     0,  0},
    {u"LastPrice",    u"Last $",        55, LVCFMT_RIGHT, QUOTE_FIELD(LastPrice),   NumberColumn,   IDC_Q_LASTPRICE,    1,  1},
    {u"Change",       u"Change",        60, LVCFMT_RIGHT, QUOTE_FIELD(Change),      NumberColumn,   IDC_Q_CHANGE,       2,  2},
    {u"PctChange",    u"% Chg",         60, LVCFMT_RIGHT, QUOTE_FIELD(PctChange),   NumberColumn,   IDC_Q_PCTCHANGE,    3,  3},
    {u"Volume",       u"Volume",        75, LVCFMT_RIGHT, QUOTE_FIELD(Volume),      NumberColumn,   IDC_Q_VOLUME,       4,  4},
    {u"PrevClose",    u"Prev Close",    65, LVCFMT_RIGHT, QUOTE_FIELD(PrevClose),   NumberColumn,   IDC_Q_PREVCLOSE,    5,  6},
    {u"EPS",          u"EPS",           65, LVCFMT_RIGHT, QUOTE_FIELD(EPS),         NumberColumn,   IDC_Q_EPS,          6,  5},
    {u"LastTrdDate",  u"Last Trd Date", 65, LVCFMT_RIGHT, QUOTE_FIELD(LastTrdDate), NumberColumn,   IDC_Q_LASTTRDDATE,  8,  7},
    {u"LastTrdTime",  u"Trade Time",    65, LVCFMT_RIGHT, QUOTE_FIELD(LastTrdTime), NumberColumn,   IDC_Q_LASTTRDTIME, 16, 10},
    {u"PER",          u"PER",           65, LVCFMT_RIGHT, QUOTE_FIELD(PER),         NumberColumn,   IDC_Q_PER,          7,  8},
    {u"MarketCap",    u"Market Cap",    75, LVCFMT_RIGHT, QUOTE_FIELD(MarketCap),   NumberColumn,   IDC_Q_MARKETCAP,   15,  9},
    {u"HighPrice",    u"High",          50, LVCFMT_RIGHT, QUOTE_FIELD(HighPrice),   NumberColumn,   IDC_Q_HIGHPRICE,    9, 11},
    {u"LowPrice",     u"Low",           50, LVCFMT_RIGHT, QUOTE_FIELD(LowPrice),    NumberColumn,   IDC_Q_LOWPRICE,    10, 12},
    {u"YearHigh",     u"Yr High",       60, LVCFMT_RIGHT, QUOTE_FIELD(YearHigh),    NumberColumn,   IDC_Q_YEARHIGH,    11, 13},
    {u"YearLow",      u"Yr Low",        60, LVCFMT_RIGHT, QUOTE_FIELD(YearLow),     NumberColumn,   IDC_Q_YEARLOW,     12, 14},
    {u"SharesOut",    u"Shares Out",    95, LVCFMT_RIGHT, QUOTE_FIELD(SharesOut),   TextColumn,     IDC_Q_SHARESOUT,   14, 15},
    {u"CoName",       u"Company Name", 120, LVCFMT_LEFT,  QUOTE_FIELD(CoName),      TextColumn,     IDC_Q_CONAME,      13, 16},
};
// clang-format on
#define QUOTE_COLUMNS int(sizeof(QuoteColumns) / sizeof(QuoteColumns[0]))
static_assert(QUOTE_COLUMNS < MAX_LIST_COLUMNS, "the row-index column too needs a sort direction");
static_assert(ColumnSlotsComplete(QuoteColumns, QUOTE_COLUMNS), "every check box and every default has its place");

// The exchange column, by which the row menu knows where to read a row's
// exchange.
inline constexpr int QuoteExchangeRow = ColumnRow(QuoteColumns, QUOTE_COLUMNS, u"Exchange");
static_assert(QuoteExchangeRow >= 0, "the quote view has an exchange column");
