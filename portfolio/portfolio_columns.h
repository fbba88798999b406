// The portfolio view's columns, one row each, in the order they are
// inserted and numbered; the hidden row-index column follows the last one
// shown.
#pragma once

#include "common/list_columns.h"
#include "portfolio/portfolio.h"

#define LOT_FIELD(name) offsetof(PortfolioRecord, name)

// "PortExchange" is written with the defaults and read by nothing: the
// exchange column is always shown.
// Laid out by hand, a row per column in columns; the enum of the rows and
// the table are both made from these lines, so a column is one line. Check
// boxes: the control id, its label, its tab slot, its column (0 left, 1
// right) and line. Every row ends in a backslash, the blank line after
// the last one ends the table.
// clang-format off
#define PORTFOLIO_COLUMN_TABLE(ROW) \
    /*  row               settings value    header         width alignment     field                     kind            box     label             tab   col  line default */ \
    ROW(LotAccount,       u"Account",       u"Account",     75, LVCFMT_LEFT,  LOT_FIELD(Account),       TextColumn,      1060, u"Account",         0,  0,  0,    0) \
    ROW(LotSymbol,        NULL,             u"Symbol",      70, LVCFMT_LEFT,  LOT_FIELD(Symbol),        TextColumn,         0, NULL,              -1,  0,  0,   -1) \
    ROW(LotExchange,      u"PortExchange",  u"Ex",          45, LVCFMT_LEFT,  LOT_FIELD(Exchange),      ExchangeColumn,     0, NULL,              -1,  0,  0,    1) \
    ROW(LotLastPrice,     u"PortLastPrice", u"Last $",      60, LVCFMT_RIGHT, LOT_FIELD(LastPrice),     NumberColumn,    1055, u"Last Price",      1,  0,  1,    2) \
    ROW(LotChange,        u"PortChange",    u"Change",      55, LVCFMT_RIGHT, LOT_FIELD(Change),        NumberColumn,    1051, u"Change",          2,  0,  2,    3) \
    ROW(LotNbrShares,     u"NbrShares",     u"Nbr Shares",  70, LVCFMT_RIGHT, LOT_FIELD(NbrShares),     NumberColumn,    1046, u"Nbr of Shares",   3,  0,  3,    4) \
    ROW(LotPricePerShare, u"PricePerShare", u"Price",       50, LVCFMT_RIGHT, LOT_FIELD(PricePerShare), NumberColumn,    1030, u"Price/Share",     4,  0,  4,    5) \
    ROW(LotCommission,    u"Commission",    u"Commission",  60, LVCFMT_RIGHT, LOT_FIELD(Commission),    NumberColumn,    1031, u"Commission",      5,  0,  5,    6) \
    ROW(LotTxDate,        u"TxDate",        u"Date",        70, LVCFMT_RIGHT, LOT_FIELD(TxDate),        TextColumn,      1054, u"Tx Date",         9,  1,  3,    7) \
    ROW(LotCurrentValue,  u"CurrentValue",  u"Curr Value",  70, LVCFMT_RIGHT, 0,                        ValueColumn,     1049, u"Current Value",   7,  1,  1,    8) \
    ROW(LotTotalCost,     u"TotalCost",     u"Total Cost",  70, LVCFMT_RIGHT, 0,                        CostColumn,      1048, u"Total Cost",      6,  1,  0,    9) \
    ROW(LotGainLoss,      u"GainLoss",      u"Gain/Loss",   70, LVCFMT_RIGHT, 0,                        GainColumn,      1057, u"Gain/Loss",      10,  1,  4,   10) \
    ROW(LotPctReturn,     u"PctReturn",     u"% Return",    70, LVCFMT_RIGHT, 0,                        ReturnColumn,    1052, u"Pct Return",      8,  1,  2,   11) \

enum PortfolioColumn {
#define PORTFOLIO_COLUMN_ENUM(row, ...) row,
    PORTFOLIO_COLUMN_TABLE(PORTFOLIO_COLUMN_ENUM)
#undef PORTFOLIO_COLUMN_ENUM
    PORTFOLIO_COLUMNS
};

inline constexpr ListColumn PortfolioColumns[PORTFOLIO_COLUMNS] = {
#define PORTFOLIO_COLUMN_ROW(row, ...) {__VA_ARGS__},
    PORTFOLIO_COLUMN_TABLE(PORTFOLIO_COLUMN_ROW)
#undef PORTFOLIO_COLUMN_ROW
};
// clang-format on
static_assert(PORTFOLIO_COLUMNS < MAX_LIST_COLUMNS, "the row-index column too needs a sort direction");
static_assert(ColumnSlotsComplete(PortfolioColumns, PORTFOLIO_COLUMNS),
              "every check box and every default has its place");
// The account, when shown, decides what the first cell of a row shows and
// where the row menu reads a lot's symbol.
static_assert(LotAccount == 0, "the account, when shown, is the first column");
