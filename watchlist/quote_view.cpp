// The quote view: the report list that shows the QuoteTable with the
// columns switched on in the settings, its fill in insert and update mode,
// and the comparator its header taps sort by.
#include "common/views.h"
#include "exchanges/resource.h"
#include "exchanges/exchanges.h"
#include "watchlist/title.h"
#include "watchlist/quote_columns.h"
#include "watchlist/quotes.h"

int QuoteIndexColumn;
int QuoteRowCount;

// The size of the main window and of a new list: the visible desktop,
// less the menu bar unless the input panel is up and docked.
static void ListViewBounds(int* width, int* height)
{
    if (VisibleDesktopBounds(width, height))
        *height += QUOTE_LIST_EXTRA;
    else
        *height -= MENU_BAR_HEIGHT - QUOTE_LIST_EXTRA;
}

HWND CreateQuoteListView(HWND mainWindow)
{
    int width = 0;
    int height = 0;
    ListViewBounds(&width, &height);
    QuoteListView = CreateReportListView(mainWindow, width, height);
    if (QuoteListView == NULL)
        return NULL;

    int number = InsertTableColumns(QuoteListView, QuoteColumns, QUOTE_COLUMNS, ColumnFlags.Quote);
    InsertListColumn(QuoteListView, number, u"i", 0, LVCFMT_LEFT);
    QuoteIndexColumn = number;

    AttachTrendImages(QuoteListView);
    SendMessageW(QuoteListView, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    return QuoteListView;
}

int TrendImage(LPCWSTR change, int width)
{
    BOOL minus = FALSE;
    for (int i = 0; i < width && change[i] != 0; i++) {
        if (change[i] == u'+')
            return TrendUp;
        if (change[i] == u'-')
            minus = TRUE;
    }
    return minus ? TrendDown : TrendFlat;
}

// A cell's text, in text (at least 4 units) where it is made, and the key
// its column sorts by: the exchange shows its suffix and sorts by its
// code, which is the field.
static LPCWSTR QuoteCell(const QuoteRecord* record, int row, LPWSTR text, CellKey* key)
{
    const ListColumn* column = &QuoteColumns[row];
    LPCWSTR field = ColumnText(record, column);
    // A fill wants only the text: the number a sort compares is read
    // from it when a sort asks.
    if (key != NULL) {
        key->Text = field;
        key->Number = 0;
        if (column->Kind == NumberColumn) {
            key->Text = NULL;
            key->Number = NumberOfText(field);
        }
    }
    if (column->Kind == ExchangeColumn) {
        // Emptied for each row: a code without a suffix shows nothing.
        text[0] = 0;
        CodeToSuffix(text, record->Exchange);
        return text;
    }
    return field;
}

void FillQuoteListView(HWND list, int mode)
{
    QuoteRowCount = 0;
    for (int n = 0; n < MAX_QUOTES && QuoteTable[n].Symbol[0] != 0; n++) {
        QuoteRecord* record = &QuoteTable[n];
        QuoteRowCount++;

        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = n;
        item.iSubItem = 0;
        item.pszText = record->Symbol;
        item.iImage = TrendImage(record->Change, int(sizeof(record->Change) / sizeof(WCHAR)));
        item.lParam = n;
        SendMessageW(list, mode == 0 ? LVM_INSERTITEMW : LVM_SETITEMW, 0, (LPARAM)&item);

        int c = 0;
        for (int i = 0; i < QUOTE_COLUMNS; i++) {
            if (!ColumnShown(QuoteColumns, ColumnFlags.Quote, i))
                continue;
            // The first cell, the symbol, went with the item.
            if (c > 0) {
                WCHAR text[4];
                SetListCell(list, n, c, QuoteCell(record, i, text, NULL));
            }
            c++;
        }
        WCHAR index[12];
        wsprintfW(index, u"%u", (unsigned)n);
        SetListCell(list, n, c, index);
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    WCHAR timeText[28];
    FormatTimeAndTitle(&now, timeText);
}

int CompareQuoteRows(LPARAM row1, LPARAM row2, LPARAM column)
{
    if (row1 < 0 || row1 >= MAX_QUOTES || row2 < 0 || row2 >= MAX_QUOTES)
        return 0;
    int i = ShownColumnRow(QuoteColumns, ColumnFlags.Quote, QUOTE_COLUMNS, (int)column);
    if (i >= 0) {
        WCHAR textA[4];
        WCHAR textB[4];
        CellKey a;
        CellKey b;
        QuoteCell(&QuoteTable[row1], i, textA, &a);
        QuoteCell(&QuoteTable[row2], i, textB, &b);
        return CompareCellKeys(&a, &b);
    }
    // The hidden row-index column, were it tapped, gives table order.
    if (column == ShownColumnCount(QuoteColumns, ColumnFlags.Quote, QUOTE_COLUMNS))
        return CompareDoubles((double)row1, (double)row2);
    return 0;
}
