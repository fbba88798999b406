// The Quote Options dialog: one checkbox per optional column of the quote
// view, each mirroring the settings value of the same column.
#include "resources/resource.h"
#include "settings/settings.h"
#include "watchlist/quotes.h"

struct QuoteOption {
    int Control;
    LPCWSTR SettingName;
};

static const QuoteOption QuoteOptions[] = {
    {IDC_Q_EXCHANGE,    u"Exchange"},
    {IDC_Q_LASTPRICE,   u"LastPrice"},
    {IDC_Q_CHANGE,      u"Change"},
    {IDC_Q_PCTCHANGE,   u"PctChange"},
    {IDC_Q_VOLUME,      u"Volume"},
    {IDC_Q_PREVCLOSE,   u"PrevClose"},
    {IDC_Q_EPS,         u"EPS"},
    {IDC_Q_PER,         u"PER"},
    {IDC_Q_LASTTRDDATE, u"LastTrdDate"},
    {IDC_Q_HIGHPRICE,   u"HighPrice"},
    {IDC_Q_LOWPRICE,    u"LowPrice"},
    {IDC_Q_YEARHIGH,    u"YearHigh"},
    {IDC_Q_YEARLOW,     u"YearLow"},
    {IDC_Q_CONAME,      u"CoName"},
    {IDC_Q_SHARESOUT,   u"SharesOut"},
    {IDC_Q_MARKETCAP,   u"MarketCap"},
    {IDC_Q_LASTTRDTIME, u"LastTrdTime"},
};
#define QUOTE_OPTIONS 17
static_assert(sizeof(QuoteOptions) / sizeof(QuoteOptions[0]) == QUOTE_OPTIONS, "one checkbox per optional column");

BOOL QuoteOptionsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        for (int i = 0; i < QUOTE_OPTIONS; i++)
            SendDlgItemMessageW(dialog, QuoteOptions[i].Control, BM_SETCHECK,
                                (WPARAM)ReadSettingFlag(QuoteOptions[i].SettingName), 0);
        return 0;

    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_APPLY:
            for (int i = 0; i < QUOTE_OPTIONS; i++) {
                LRESULT check = SendDlgItemMessageW(dialog, QuoteOptions[i].Control, BM_GETCHECK, 0, 0);
                WriteSettingFlag(QuoteOptions[i].SettingName, check == 1 ? 1 : 0);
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
