// The Portfolio Options dialog: one checkbox per optional column of the
// portfolio view, each mirroring the settings value of the same column.
// The exchange column is always shown and has none.
#include "portfolio/portfolio.h"
#include "resources/resource.h"
#include "settings/settings.h"

static const ColumnOption PortfolioOptions[] = {
    {IDC_P_ACCOUNT,       u"Account"},
    {IDC_P_LASTPRICE,     u"PortLastPrice"},
    {IDC_P_CHANGE,        u"PortChange"},
    {IDC_P_NBRSHARES,     u"NbrShares"},
    {IDC_P_PRICEPERSHARE, u"PricePerShare"},
    {IDC_P_COMMISSION,    u"Commission"},
    {IDC_P_TOTALCOST,     u"TotalCost"},
    {IDC_P_CURRENTVALUE,  u"CurrentValue"},
    {IDC_P_PCTRETURN,     u"PctReturn"},
    {IDC_P_TXDATE,        u"TxDate"},
    {IDC_P_GAINLOSS,      u"GainLoss"},
};
#define PORTFOLIO_OPTIONS 11
static_assert(sizeof(PortfolioOptions) / sizeof(PortfolioOptions[0]) == PORTFOLIO_OPTIONS,
              "one checkbox per optional column");

BOOL PortfolioOptionsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ColumnOptionsDialog(dialog, message, wParam, lParam, PortfolioOptions, PORTFOLIO_OPTIONS);
}
