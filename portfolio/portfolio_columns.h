// The portfolio view's columns, one row each, in the order they are
// inserted and numbered; the hidden row-index column follows the last one
// shown.
#pragma once

#include "common/list_columns.h"
#include "portfolio/portfolio.h"
#include "exchanges/resource.h"

#define LOT_FIELD(name) offsetof(PortfolioRecord, name)

// "PortExchange" is written with the defaults and read by nothing: the
// exchange column is always shown.
// Laid out by hand, a row per column in columns.
// clang-format off
inline constexpr ListColumn PortfolioColumns[] = {
    // settings value  header     width  alignment     field                    kind          check box        tab default
    {u"Account",       u"Account",    75, LVCFMT_LEFT,  LOT_FIELD(Account),       TextColumn,   IDC_P_ACCOUNT,        0,  0},
    {NULL,             u"Symbol",     70, LVCFMT_LEFT,  LOT_FIELD(Symbol),        TextColumn,   0,                   -1, -1},
    {u"PortExchange",  u"Ex",         45, LVCFMT_LEFT,  LOT_FIELD(Exchange),      ExchangeColumn, 0,                 -1,  1},
    {u"PortLastPrice", u"Last $",     60, LVCFMT_RIGHT, LOT_FIELD(LastPrice),     NumberColumn, IDC_P_LASTPRICE,      1,  2},
    {u"PortChange",    u"Change",     55, LVCFMT_RIGHT, LOT_FIELD(Change),        NumberColumn, IDC_P_CHANGE,         2,  3},
    {u"NbrShares",     u"Nbr Shares", 70, LVCFMT_RIGHT, LOT_FIELD(NbrShares),     NumberColumn, IDC_P_NBRSHARES,      3,  4},
    {u"PricePerShare", u"Price",      50, LVCFMT_RIGHT, LOT_FIELD(PricePerShare), NumberColumn, IDC_P_PRICEPERSHARE,  4,  5},
    {u"Commission",    u"Commission", 60, LVCFMT_RIGHT, LOT_FIELD(Commission),    NumberColumn, IDC_P_COMMISSION,     5,  6},
    {u"TxDate",        u"Date",       70, LVCFMT_RIGHT, LOT_FIELD(TxDate),        TextColumn,   IDC_P_TXDATE,         9,  7},
    {u"CurrentValue",  u"Curr Value", 70, LVCFMT_RIGHT, 0,                        ValueColumn,  IDC_P_CURRENTVALUE,   7,  8},
    {u"TotalCost",     u"Total Cost", 70, LVCFMT_RIGHT, 0,                        CostColumn,   IDC_P_TOTALCOST,      6,  9},
    {u"GainLoss",      u"Gain/Loss",  70, LVCFMT_RIGHT, 0,                        GainColumn,   IDC_P_GAINLOSS,      10, 10},
    {u"PctReturn",     u"% Return",   70, LVCFMT_RIGHT, 0,                        ReturnColumn, IDC_P_PCTRETURN,      8, 11},
};
// clang-format on
#define PORTFOLIO_COLUMNS int(sizeof(PortfolioColumns) / sizeof(PortfolioColumns[0]))
static_assert(PORTFOLIO_COLUMNS < MAX_LIST_COLUMNS, "the row-index column too needs a sort direction");
static_assert(ColumnSlotsComplete(PortfolioColumns, PORTFOLIO_COLUMNS),
              "every check box and every default has its place");

// The account column, which decides what the first cell of a row shows and
// where the row menu reads a lot's symbol.
inline constexpr int PortfolioAccountRow = ColumnRow(PortfolioColumns, PORTFOLIO_COLUMNS, u"Account");
static_assert(PortfolioAccountRow == 0, "the account, when shown, is the first column");
