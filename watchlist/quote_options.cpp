// The Quote Options dialog: one checkbox per optional column of the quote
// view, each mirroring the settings value of the same column.
#include "resources/resource.h"
#include "settings/settings.h"
#include "watchlist/quotes.h"

static const ColumnOption QuoteOptions[] = {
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
    return ColumnOptionsDialog(dialog, message, wParam, lParam, QuoteOptions, QUOTE_OPTIONS);
}
