// The portfolio view: the report list that shows every lot valued at the
// last known price of its symbol, its fill in insert and update mode, and
// the comparator its header taps sort by.
#include "common/views.h"
#include "portfolio/portfolio_columns.h"
#include "portfolio/portfolio.h"
#include "exchanges/resource.h"
#include "exchanges/exchanges.h"
#include "watchlist/quotes.h"

int PortfolioIndexColumn;

#define LOT_TEXT_UNITS 10
// The money and percent cells are built in this many units, terminator
// included.
#define VALUE_TEXT_UNITS 20

void ValueLot(const PortfolioRecord* lot, double* value, double* cost)
{
    double price = NumberOfText(lot->LastPrice);
    double shares = NumberOfText(lot->NbrShares);
    double costPerShare = NumberOfText(lot->PricePerShare);
    double commission = NumberOfText(lot->Commission);
    // The commission is counted once as the cost of selling and once as the
    // cost of buying.
    *value = price * shares - commission;
    *cost = commission + costPerShare * shares;
}

static double PercentReturn(double gain, double cost) { return cost == 0 ? 0 : gain / cost * 100; }

void FormatAmount(LPWSTR text, LPCWSTR format, double amount)
{
    // A value too long for its cell would show as a wrong number if cut;
    // one past the largest number (lots of such size overflow) is none.
    if (amount - amount != 0 || swprintf(text, VALUE_TEXT_UNITS, format, amount) < 0)
        wcscpy(text, u"*");
}

int GainImage(double gain)
{
    if (gain > 0)
        return TrendUp;
    if (gain < 0)
        return TrendDown;
    return TrendFlat;
}

HWND CreatePortfolioListView(HWND mainWindow)
{
    int width = 0;
    int height = 0;
    ListViewBoundsBelowMenuBar(&width, &height);
    PortfolioListView = CreateReportListView(mainWindow, width, height);
    if (PortfolioListView == NULL)
        return NULL;

    SendMessageW(PortfolioListView, LVM_SETTEXTBKCOLOR, 0, 0xCCFFFF);
    SendMessageW(PortfolioListView, LVM_SETBKCOLOR, 0, 0xCCFFFF);
    SendMessageW(PortfolioListView, LVM_SETTEXTCOLOR, 0, 0);

    int number = InsertTableColumns(PortfolioListView, PortfolioColumns, PORTFOLIO_COLUMNS, ColumnFlags.Portfolio);
    InsertListColumn(PortfolioListView, number, u"i", 1, LVCFMT_LEFT);
    PortfolioIndexColumn = number;

    AttachTrendImages(PortfolioListView);
    SendMessageW(PortfolioListView, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    return PortfolioListView;
}

static void CopyLotText(LPWSTR field, LPCWSTR text)
{
    int i = 0;
    for (; i < LOT_TEXT_UNITS - 1 && text[i] != 0; i++)
        field[i] = text[i];
    field[i] = 0;
}

// Brings a lot's last price and change up to date from the first quote row
// of the same symbol on the same exchange; without one the lot keeps what
// it has.
static void RefreshLotQuote(PortfolioRecord* lot)
{
    for (int q = 0; q < MAX_QUOTES; q++) {
        const QuoteRecord* quote = &QuoteTable[q];
        if (wcsncmp(quote->Symbol, lot->Symbol, 10) == 0 && wcsncmp(quote->Exchange, lot->Exchange, 2) == 0) {
            CopyLotText(lot->Change, quote->Change);
            CopyLotText(lot->LastPrice, quote->LastPrice);
            return;
        }
    }
}

void RefreshLotQuotes()
{
    for (int n = 0; n < MAX_LOTS && PortfolioTable[n].Symbol[0] != 0; n++)
        RefreshLotQuote(&PortfolioTable[n]);
}

void FillPortfolioListView(HWND list, int mode)
{
    for (int n = 0; n < MAX_LOTS && PortfolioTable[n].Symbol[0] != 0; n++) {
        PortfolioRecord* lot = &PortfolioTable[n];
        RefreshLotQuote(lot);

        double value = 0;
        double cost = 0;
        ValueLot(lot, &value, &cost);
        double gain = value - cost;
        WCHAR percent[VALUE_TEXT_UNITS];
        if (cost == 0)
            wcscpy(percent, u"n/a");
        else
            FormatAmount(percent, u"%.2f%%", gain / cost * 100);

        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = n;
        item.iSubItem = 0;
        item.pszText = ColumnFlags.Portfolio[LotAccount] ? lot->Account : lot->Symbol;
        item.iImage = GainImage(gain);
        item.lParam = n;
        SendMessageW(list, mode == 0 ? LVM_INSERTITEMW : LVM_SETITEMW, 0, (LPARAM)&item);

        int c = 0;
        for (int i = 0; i < PORTFOLIO_COLUMNS; i++) {
            const ListColumn* column = &PortfolioColumns[i];
            if (!ColumnShown(PortfolioColumns, ColumnFlags.Portfolio, i))
                continue;
            // The first cell went with the item.
            if (c > 0) {
                WCHAR text[VALUE_TEXT_UNITS] = {0};
                switch (column->Kind) {
                case TextColumn:
                case NumberColumn: SetListCell(list, n, c, ColumnText(lot, column)); break;
                case ExchangeColumn:
                    // Emptied for each lot: a code without a suffix shows nothing.
                    CodeToSuffix(text, lot->Exchange);
                    SetListCell(list, n, c, text);
                    break;
                case ValueColumn:
                    FormatAmount(text, u"%.0f", value);
                    SetListCell(list, n, c, text);
                    break;
                case CostColumn:
                    FormatAmount(text, u"%.0f", cost);
                    SetListCell(list, n, c, text);
                    break;
                case GainColumn:
                    FormatAmount(text, u"%.0f", gain);
                    SetListCell(list, n, c, text);
                    break;
                case ReturnColumn: SetListCell(list, n, c, percent); break;
                }
            }
            c++;
        }
        WCHAR index[12];
        wsprintfW(index, u"%u", (unsigned)n);
        SetListCell(list, n, PortfolioIndexColumn, index);
    }
}

int ComparePortfolioRows(LPARAM row1, LPARAM row2, LPARAM column)
{
    if (row1 < 0 || row1 >= MAX_LOTS || row2 < 0 || row2 >= MAX_LOTS)
        return 0;
    const PortfolioRecord* a = &PortfolioTable[row1];
    const PortfolioRecord* b = &PortfolioTable[row2];
    int i = ShownColumnRow(PortfolioColumns, ColumnFlags.Portfolio, PORTFOLIO_COLUMNS, (int)column);
    if (i >= 0) {
        const ListColumn* shown = &PortfolioColumns[i];
        double valueA = 0, costA = 0, valueB = 0, costB = 0;
        ValueLot(a, &valueA, &costA);
        ValueLot(b, &valueB, &costB);
        switch (shown->Kind) {
        case TextColumn:
        case ExchangeColumn: return wcscmp(ColumnText(a, shown), ColumnText(b, shown));
        case NumberColumn:
            return CompareDoubles(NumberOfText(ColumnText(a, shown)), NumberOfText(ColumnText(b, shown)));
        case ValueColumn: return CompareDoubles(valueA, valueB);
        case CostColumn: return CompareDoubles(costA, costB);
        case GainColumn: return CompareDoubles(valueA - costA, valueB - costB);
        case ReturnColumn:
            return CompareDoubles(PercentReturn(valueA - costA, costA), PercentReturn(valueB - costB, costB));
        }
    }
    // The hidden row-index column, were it tapped, gives table order.
    if (column == ShownColumnCount(PortfolioColumns, ColumnFlags.Portfolio, PORTFOLIO_COLUMNS))
        return CompareDoubles((double)row1, (double)row2);
    return 0;
}
