// The portfolio view's columns, one row each, in the order they are
// inserted and numbered; the hidden row-index column follows the last one
// shown.
#pragma once

#include "common/list_columns.h"
#include "portfolio/portfolio.h"

#define LOT_FIELD(name) offsetof(PortfolioRecord, name)

// The rows of the table, in the order the columns are inserted and
// numbered. The account, when shown, is the first column: it decides what
// the first cell of a row shows and where the row menu reads a lot's
// symbol.
enum PortfolioColumn {
    LotAccount, LotSymbol, LotExchange, LotLastPrice, LotChange, LotNbrShares, LotPricePerShare, LotCommission,
    LotTxDate, LotCurrentValue, LotTotalCost, LotGainLoss, LotPctReturn, PORTFOLIO_COLUMNS
};

// "PortExchange" is written with the defaults and read by nothing: the
// exchange column is always shown.
// Laid out by hand, a row per column in columns. Check boxes: the control
// id, its label, its tab slot, its column (0 left, 1 right) and line.
// clang-format off
inline constexpr ListColumn PortfolioColumns[PORTFOLIO_COLUMNS] = {
    // row            settings value     header     width alignment     field                    kind             box   label             tab col line default
    {LotAccount,       u"Account",       u"Account",    75, LVCFMT_LEFT,  LOT_FIELD(Account),       TextColumn,     1060, u"Account",         0, 0, 0,  0},
    {LotSymbol,        NULL,             u"Symbol",     70, LVCFMT_LEFT,  LOT_FIELD(Symbol),        TextColumn,        0, NULL,              -1, 0, 0, -1},
    {LotExchange,      u"PortExchange",  u"Ex",         45, LVCFMT_LEFT,  LOT_FIELD(Exchange),      ExchangeColumn,    0, NULL,              -1, 0, 0,  1},
    {LotLastPrice,     u"PortLastPrice", u"Last $",     60, LVCFMT_RIGHT, LOT_FIELD(LastPrice),     NumberColumn,   1055, u"Last Price",      1, 0, 1,  2},
    {LotChange,        u"PortChange",    u"Change",     55, LVCFMT_RIGHT, LOT_FIELD(Change),        NumberColumn,   1051, u"Change",          2, 0, 2,  3},
    {LotNbrShares,     u"NbrShares",     u"Nbr Shares", 70, LVCFMT_RIGHT, LOT_FIELD(NbrShares),     NumberColumn,   1046, u"Nbr of Shares",   3, 0, 3,  4},
    {LotPricePerShare, u"PricePerShare", u"Price",      50, LVCFMT_RIGHT, LOT_FIELD(PricePerShare), NumberColumn,   1030, u"Price/Share",     4, 0, 4,  5},
    {LotCommission,    u"Commission",    u"Commission", 60, LVCFMT_RIGHT, LOT_FIELD(Commission),    NumberColumn,   1031, u"Commission",      5, 0, 5,  6},
    {LotTxDate,        u"TxDate",        u"Date",       70, LVCFMT_RIGHT, LOT_FIELD(TxDate),        TextColumn,     1054, u"Tx Date",         9, 1, 3,  7},
    {LotCurrentValue,  u"CurrentValue",  u"Curr Value", 70, LVCFMT_RIGHT, 0,                        ValueColumn,    1049, u"Current Value",   7, 1, 1,  8},
    {LotTotalCost,     u"TotalCost",     u"Total Cost", 70, LVCFMT_RIGHT, 0,                        CostColumn,     1048, u"Total Cost",      6, 1, 0,  9},
    {LotGainLoss,      u"GainLoss",      u"Gain/Loss",  70, LVCFMT_RIGHT, 0,                        GainColumn,     1057, u"Gain/Loss",      10, 1, 4, 10},
    {LotPctReturn,     u"PctReturn",     u"% Return",   70, LVCFMT_RIGHT, 0,                        ReturnColumn,   1052, u"Pct Return",      8, 1, 2, 11},
};
// clang-format on
static_assert(PORTFOLIO_COLUMNS < MAX_LIST_COLUMNS, "the row-index column too needs a sort direction");
static_assert(ColumnRowsInPlace(PortfolioColumns, PORTFOLIO_COLUMNS), "every row stands at its enum");
static_assert(ColumnSlotsComplete(PortfolioColumns, PORTFOLIO_COLUMNS),
              "every check box and every default has its place");
