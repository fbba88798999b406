// The portfolio view: the report list that shows every lot valued at the
// last known price of its symbol, its fill in insert and update mode, the
// comparator its header taps sort by, and the deletion of the lot behind
// the focused row.
#include "app/app.h"
#include "portfolio/portfolio.h"
#include "resources/resource.h"
#include "retrieval/retrieval.h"
#include "settings/settings.h"
#include "watchlist/quotes.h"

int PortfolioIndexColumn;

enum PortfolioColumnKind {
    TextColumn,      // a field, sorted as text
    ExchangeColumn,  // the suffix of the exchange code, sorted by the code
    NumberColumn,    // a field, sorted as a number
    ValueColumn,     // current value, computed
    CostColumn,      // total cost, computed
    GainColumn,      // gain or loss, computed
    ReturnColumn,    // percent return, computed
};

// One column: its header, width in pixels, alignment, the settings value
// and flag that switch it on (none for the two always shown), the lot
// field it shows and how it shows and sorts.
struct PortfolioColumn {
    LPCWSTR Header;
    int Width;
    int Format;
    LPCWSTR SettingName;
    int ColumnFlagsRecord::*Flag;
    size_t FieldOffset;
    PortfolioColumnKind Kind;
};

#define FIELD(name) offsetof(PortfolioRecord, name)

// In the order the columns are inserted and numbered; the hidden row-index
// column follows the last one shown.
static const PortfolioColumn PortfolioColumns[] = {
    {u"Account", 75, LVCFMT_LEFT, u"Account", &ColumnFlagsRecord::Account, FIELD(Account), TextColumn},
    {u"Symbol", 70, LVCFMT_LEFT, NULL, NULL, FIELD(Symbol), TextColumn},
    {u"Ex", 45, LVCFMT_LEFT, NULL, NULL, FIELD(Exchange), ExchangeColumn},
    {u"Last $", 60, LVCFMT_RIGHT, u"PortLastPrice", &ColumnFlagsRecord::PortLastPrice, FIELD(LastPrice), NumberColumn},
    {u"Change", 55, LVCFMT_RIGHT, u"PortChange", &ColumnFlagsRecord::PortChange, FIELD(Change), NumberColumn},
    {u"Nbr Shares", 70, LVCFMT_RIGHT, u"NbrShares", &ColumnFlagsRecord::NbrShares, FIELD(NbrShares), NumberColumn},
    {u"Price", 50, LVCFMT_RIGHT, u"PricePerShare", &ColumnFlagsRecord::PricePerShare, FIELD(PricePerShare),
     NumberColumn},
    {u"Commission", 60, LVCFMT_RIGHT, u"Commission", &ColumnFlagsRecord::Commission, FIELD(Commission), NumberColumn},
    {u"Date", 70, LVCFMT_RIGHT, u"TxDate", &ColumnFlagsRecord::TxDate, FIELD(TxDate), TextColumn},
    {u"Curr Value", 70, LVCFMT_RIGHT, u"CurrentValue", &ColumnFlagsRecord::CurrentValue, 0, ValueColumn},
    {u"Total Cost", 70, LVCFMT_RIGHT, u"TotalCost", &ColumnFlagsRecord::TotalCost, 0, CostColumn},
    {u"Gain/Loss", 70, LVCFMT_RIGHT, u"GainLoss", &ColumnFlagsRecord::GainLoss, 0, GainColumn},
    {u"% Return", 70, LVCFMT_RIGHT, u"PctReturn", &ColumnFlagsRecord::PctReturn, 0, ReturnColumn},
};
#define PORTFOLIO_COLUMNS 13
static_assert(sizeof(PortfolioColumns) / sizeof(PortfolioColumns[0]) == PORTFOLIO_COLUMNS,
              "two fixed and eleven optional columns");

#define LOT_TEXT_UNITS 10
// The money and percent cells are built in this many units, terminator
// included.
#define VALUE_TEXT_UNITS 20

static LPCWSTR ColumnText(const PortfolioRecord* lot, const PortfolioColumn* column)
{
    return (LPCWSTR)((const BYTE*)lot + column->FieldOffset);
}

static BOOL ColumnShown(const PortfolioColumn* column)
{
    return column->Flag == NULL || ColumnFlags.*column->Flag;
}

void ValueLot(const PortfolioRecord* lot, double* value, double* cost)
{
    double price = wcstod(lot->LastPrice, NULL);
    double shares = wcstod(lot->NbrShares, NULL);
    double costPerShare = wcstod(lot->PricePerShare, NULL);
    double commission = wcstod(lot->Commission, NULL);
    // The commission is counted once as the cost of selling and once as the
    // cost of buying.
    *value = price * shares - commission;
    *cost = commission + costPerShare * shares;
}

static double PercentReturn(double gain, double cost)
{
    return cost == 0 ? 0 : gain / cost * 100;
}

void FormatAmount(LPWSTR text, LPCWSTR format, double amount)
{
    // A value too long for its cell would show as a wrong number if cut.
    if (swprintf(text, VALUE_TEXT_UNITS, format, amount) < 0)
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

    for (int i = 0; i < PORTFOLIO_COLUMNS; i++)
        if (PortfolioColumns[i].Flag != NULL)
            ColumnFlags.*PortfolioColumns[i].Flag = 0;

    SendMessageW(PortfolioListView, LVM_SETTEXTBKCOLOR, 0, 0xCCFFFF);
    SendMessageW(PortfolioListView, LVM_SETBKCOLOR, 0, 0xCCFFFF);
    SendMessageW(PortfolioListView, LVM_SETTEXTCOLOR, 0, 0);

    int number = 0;
    for (int i = 0; i < PORTFOLIO_COLUMNS; i++) {
        const PortfolioColumn* column = &PortfolioColumns[i];
        if (column->Flag != NULL) {
            if (ReadSettingFlag(column->SettingName) != 1)
                continue;
            ColumnFlags.*column->Flag = 1;
        }
        InsertListColumn(PortfolioListView, number, column->Header, column->Width, column->Format);
        number++;
    }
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
        item.pszText = ColumnFlags.Account ? lot->Account : lot->Symbol;
        item.iImage = GainImage(gain);
        item.lParam = n;
        SendMessageW(list, mode == 0 ? LVM_INSERTITEMW : LVM_SETITEMW, 0, (LPARAM)&item);

        int c = 0;
        for (int i = 0; i < PORTFOLIO_COLUMNS; i++) {
            const PortfolioColumn* column = &PortfolioColumns[i];
            if (!ColumnShown(column))
                continue;
            // The first cell went with the item.
            if (c > 0) {
                WCHAR text[VALUE_TEXT_UNITS] = {0};
                switch (column->Kind) {
                case TextColumn:
                case NumberColumn:
                    SetListCell(list, n, c, ColumnText(lot, column));
                    break;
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
                case ReturnColumn:
                    SetListCell(list, n, c, percent);
                    break;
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
    int number = 0;
    for (int i = 0; i < PORTFOLIO_COLUMNS; i++) {
        const PortfolioColumn* shown = &PortfolioColumns[i];
        if (!ColumnShown(shown))
            continue;
        if (number++ != column)
            continue;
        double valueA = 0, costA = 0, valueB = 0, costB = 0;
        ValueLot(a, &valueA, &costA);
        ValueLot(b, &valueB, &costB);
        switch (shown->Kind) {
        case TextColumn:
        case ExchangeColumn:
            return wcscmp(ColumnText(a, shown), ColumnText(b, shown));
        case NumberColumn:
            return CompareDoubles(wcstod(ColumnText(a, shown), NULL), wcstod(ColumnText(b, shown), NULL));
        case ValueColumn:
            return CompareDoubles(valueA, valueB);
        case CostColumn:
            return CompareDoubles(costA, costB);
        case GainColumn:
            return CompareDoubles(valueA - costA, valueB - costB);
        case ReturnColumn:
            return CompareDoubles(PercentReturn(valueA - costA, costA), PercentReturn(valueB - costB, costB));
        }
    }
    // The hidden row-index column, were it tapped, gives table order.
    if (column == number)
        return CompareDoubles((double)row1, (double)row2);
    return 0;
}

int DeletePortfolioRow()
{
    BOOL isNumber = FALSE;
    long r = ListCellNumber(PortfolioListView, FocusedRow, PortfolioIndexColumn, &isNumber);
    // No list, no such item, or an item whose lot is gone: nothing the user
    // picked, so nothing is deleted.
    if (!isNumber || r < 0 || r >= MAX_LOTS || PortfolioTable[r].Symbol[0] == 0)
        return 0;
    for (; r < MAX_LOTS - 1 && PortfolioTable[r].Symbol[0] != 0; r++)
        PortfolioTable[r] = PortfolioTable[r + 1];
    if (r == MAX_LOTS - 1)
        memset(&PortfolioTable[r], 0, sizeof(PortfolioRecord));
    return 1;
}
