// The portfolio view: the report list that shows every lot valued at the
// last known price of its symbol, its fill in insert and update mode, and
// the comparator its header taps sort by.
#include "common/list_columns.h"
#include "common/views.h"
#include "portfolio/portfolio_columns.h"
#include "portfolio/portfolio.h"
#include "exchanges/resource.h"
#include "exchanges/exchanges.h"
#include "watchlist/quotes.h"

int PortfolioIndexColumn;

// The money and percent cells are built in this many units, terminator
// included.
#define VALUE_TEXT_UNITS 20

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

// Brings a lot's last price and change up to date from the first quote row
// of the same symbol on the same exchange; without one the lot keeps what
// it has.
static void RefreshLotQuote(PortfolioRecord* lot)
{
    int q = FindQuoteRow(lot->Symbol, lot->Exchange);
    if (q < 0)
        return;
    COPY_FIELD(lot->Change, QuoteTable[q].Change);
    COPY_FIELD(lot->LastPrice, QuoteTable[q].LastPrice);
}

// A cell's text, in text (at least VALUE_TEXT_UNITS units) where it is
// made, and the key its column sorts by; value and cost are the lot's, as
// ValueLot gives them. The exchange shows its suffix and sorts by its code.
static LPCWSTR LotCell(const PortfolioRecord* lot, double value, double cost, int row, LPWSTR text, CellKey* key)
{
    const ListColumn* column = &PortfolioColumns[row];
    double gain = value - cost;
    key->Text = NULL;
    switch (column->Kind) {
    case TextColumn: key->Text = ColumnText(lot, column); return key->Text;
    case ExchangeColumn:
        key->Text = ColumnText(lot, column);
        // Emptied for each lot: a code without a suffix shows nothing.
        text[0] = 0;
        CodeToSuffix(text, lot->Exchange);
        return text;
    case NumberColumn: key->Number = NumberOfText(ColumnText(lot, column)); return ColumnText(lot, column);
    case ValueColumn: key->Number = value; break;
    case CostColumn: key->Number = cost; break;
    case GainColumn: key->Number = gain; break;
    case ReturnColumn:
        key->Number = cost == 0 ? 0 : gain / cost * 100;
        if (cost == 0) {
            wcscpy(text, u"n/a");
            return text;
        }
        FormatAmount(text, u"%.2f%%", key->Number);
        return text;
    }
    FormatAmount(text, u"%.0f", key->Number);
    return text;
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
            if (!ColumnShown(PortfolioColumns, ColumnFlags.Portfolio, i))
                continue;
            // The first cell went with the item.
            if (c > 0) {
                WCHAR text[VALUE_TEXT_UNITS];
                CellKey key;
                SetListCell(list, n, c, LotCell(lot, value, cost, i, text, &key));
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
    int i = ShownColumnRow(PortfolioColumns, ColumnFlags.Portfolio, PORTFOLIO_COLUMNS, (int)column);
    if (i >= 0) {
        const PortfolioRecord* a = &PortfolioTable[row1];
        const PortfolioRecord* b = &PortfolioTable[row2];
        double valueA = 0, costA = 0, valueB = 0, costB = 0;
        ValueLot(a, &valueA, &costA);
        ValueLot(b, &valueB, &costB);
        WCHAR textA[VALUE_TEXT_UNITS];
        WCHAR textB[VALUE_TEXT_UNITS];
        CellKey keyA;
        CellKey keyB;
        LotCell(a, valueA, costA, i, textA, &keyA);
        LotCell(b, valueB, costB, i, textB, &keyB);
        return CompareCellKeys(&keyA, &keyB);
    }
    // The hidden row-index column, were it tapped, gives table order.
    if (column == ShownColumnCount(PortfolioColumns, ColumnFlags.Portfolio, PORTFOLIO_COLUMNS))
        return CompareDoubles((double)row1, (double)row2);
    return 0;
}
