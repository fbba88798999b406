// The Portfolio Options dialog: one checkbox per optional column of the
// portfolio view, each mirroring the settings value of the same column.
// The exchange column is always shown and has none.
#include "portfolio/portfolio.h"
#include "resources/resource.h"
#include "settings/settings.h"

struct PortfolioOption {
    int Control;
    LPCWSTR SettingName;
};

static const PortfolioOption PortfolioOptions[] = {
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
    switch (message) {
    case WM_INITDIALOG:
        for (int i = 0; i < PORTFOLIO_OPTIONS; i++)
            SendDlgItemMessageW(dialog, PortfolioOptions[i].Control, BM_SETCHECK,
                                (WPARAM)ReadSettingFlag(PortfolioOptions[i].SettingName), 0);
        return 0;

    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_APPLY:
            for (int i = 0; i < PORTFOLIO_OPTIONS; i++) {
                LRESULT check = SendDlgItemMessageW(dialog, PortfolioOptions[i].Control, BM_GETCHECK, 0, 0);
                WriteSettingFlag(PortfolioOptions[i].SettingName, check == 1 ? 1 : 0);
            }
            EndDialog(dialog, IDC_APPLY);
            return TRUE;
        case IDC_CANCEL:
            EndDialog(dialog, IDC_CANCEL);
            return TRUE;
        }
        return (BOOL)DefWindowProcW(dialog, WM_COMMAND, wParam, lParam);
    }
    return 0;
}
