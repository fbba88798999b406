// The quote view: the report list that shows the QuoteTable with the
// columns switched on in the settings, its fill in insert and update mode,
// and the comparator its header taps sort by.
#include "app/views.h"
#include "resources/resource.h"
#include "retrieval/retrieval.h"
#include "settings/settings.h"
#include "watchlist/quotes.h"

HWND QuoteListView;
int QuoteIndexColumn;
int QuoteRowCount;

enum QuoteColumnKind { TextColumn, ExchangeColumn, NumberColumn };

// One optional column: its header, width in pixels, alignment, the settings
// value and flag that switch it on, the record field it shows and how it
// sorts.
struct QuoteColumn {
    LPCWSTR Header;
    int Width;
    int Format;
    LPCWSTR SettingName;
    int ColumnFlagsRecord::*Flag;
    size_t FieldOffset;
    QuoteColumnKind Kind;
};

#define FIELD(name) offsetof(QuoteRecord, name)

// In the order the columns are inserted and numbered, after "Symbol".
static const QuoteColumn QuoteColumns[] = {
    {u"Exch", 45, LVCFMT_LEFT, u"Exchange", &ColumnFlagsRecord::Exchange, FIELD(Exchange), ExchangeColumn},
    {u"Last $", 55, LVCFMT_RIGHT, u"LastPrice", &ColumnFlagsRecord::LastPrice, FIELD(LastPrice), NumberColumn},
    {u"Change", 60, LVCFMT_RIGHT, u"Change", &ColumnFlagsRecord::Change, FIELD(Change), NumberColumn},
    {u"% Chg", 60, LVCFMT_RIGHT, u"PctChange", &ColumnFlagsRecord::PctChange, FIELD(PctChange), NumberColumn},
    {u"Volume", 75, LVCFMT_RIGHT, u"Volume", &ColumnFlagsRecord::Volume, FIELD(Volume), NumberColumn},
    {u"Prev Close", 65, LVCFMT_RIGHT, u"PrevClose", &ColumnFlagsRecord::PrevClose, FIELD(PrevClose), NumberColumn},
    {u"EPS", 65, LVCFMT_RIGHT, u"EPS", &ColumnFlagsRecord::EPS, FIELD(EPS), NumberColumn},
    {u"Last Trd Date", 65, LVCFMT_RIGHT, u"LastTrdDate", &ColumnFlagsRecord::LastTrdDate, FIELD(LastTrdDate),
     NumberColumn},
    {u"Trade Time", 65, LVCFMT_RIGHT, u"LastTrdTime", &ColumnFlagsRecord::LastTrdTime, FIELD(LastTrdTime),
     NumberColumn},
    {u"PER", 65, LVCFMT_RIGHT, u"PER", &ColumnFlagsRecord::PER, FIELD(PER), NumberColumn},
    {u"Market Cap", 75, LVCFMT_RIGHT, u"MarketCap", &ColumnFlagsRecord::MarketCap, FIELD(MarketCap), NumberColumn},
    {u"High", 50, LVCFMT_RIGHT, u"HighPrice", &ColumnFlagsRecord::HighPrice, FIELD(HighPrice), NumberColumn},
    {u"Low", 50, LVCFMT_RIGHT, u"LowPrice", &ColumnFlagsRecord::LowPrice, FIELD(LowPrice), NumberColumn},
    {u"Yr High", 60, LVCFMT_RIGHT, u"YearHigh", &ColumnFlagsRecord::YearHigh, FIELD(YearHigh), NumberColumn},
    {u"Yr Low", 60, LVCFMT_RIGHT, u"YearLow", &ColumnFlagsRecord::YearLow, FIELD(YearLow), NumberColumn},
    {u"Shares Out", 95, LVCFMT_RIGHT, u"SharesOut", &ColumnFlagsRecord::SharesOut, FIELD(SharesOut), TextColumn},
    {u"Company Name", 120, LVCFMT_LEFT, u"CoName", &ColumnFlagsRecord::CoName, FIELD(CoName), TextColumn},
};
#define QUOTE_COLUMNS 17
static_assert(sizeof(QuoteColumns) / sizeof(QuoteColumns[0]) == QUOTE_COLUMNS, "seventeen optional columns");

static LPCWSTR ColumnText(const QuoteRecord* record, const QuoteColumn* column)
{
    return (LPCWSTR)((const BYTE*)record + column->FieldOffset);
}

// The size of the main window and of a new list: the visible desktop,
// less the menu bar unless the input panel is up and docked.
static void ListViewBounds(int* width, int* height)
{
    if (VisibleDesktopBounds(width, height))
        *height += 2;
    else
        *height -= 24;
}

HWND CreateQuoteListView(HWND mainWindow)
{
    int width = 0;
    int height = 0;
    ListViewBounds(&width, &height);
    QuoteListView = CreateReportListView(mainWindow, width, height);
    if (QuoteListView == NULL)
        return NULL;

    InsertListColumn(QuoteListView, 0, u"Symbol", 70, LVCFMT_LEFT);
    for (int i = 0; i < QUOTE_COLUMNS; i++)
        ColumnFlags.*QuoteColumns[i].Flag = 0;
    int number = 1;
    for (int i = 0; i < QUOTE_COLUMNS; i++) {
        const QuoteColumn* column = &QuoteColumns[i];
        if (ReadSettingFlag(column->SettingName) == 1) {
            InsertListColumn(QuoteListView, number, column->Header, column->Width, column->Format);
            ColumnFlags.*column->Flag = 1;
            number++;
        }
    }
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

        int c = 1;
        for (int i = 0; i < QUOTE_COLUMNS; i++) {
            const QuoteColumn* column = &QuoteColumns[i];
            if (!(ColumnFlags.*column->Flag))
                continue;
            if (column->Kind == ExchangeColumn) {
                // Emptied for each row: a code without a suffix shows nothing.
                WCHAR suffix[4] = {0};
                CodeToSuffix(suffix, record->Exchange);
                SetListCell(list, n, c, suffix);
            } else {
                SetListCell(list, n, c, ColumnText(record, column));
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
    const QuoteRecord* a = &QuoteTable[row1];
    const QuoteRecord* b = &QuoteTable[row2];
    if (column == 0)
        return wcscmp(a->Symbol, b->Symbol);
    int number = 1;
    for (int i = 0; i < QUOTE_COLUMNS; i++) {
        const QuoteColumn* shown = &QuoteColumns[i];
        if (!(ColumnFlags.*shown->Flag))
            continue;
        if (number == column) {
            if (shown->Kind == NumberColumn)
                return CompareDoubles(wcstod(ColumnText(a, shown), NULL), wcstod(ColumnText(b, shown), NULL));
            return wcscmp(ColumnText(a, shown), ColumnText(b, shown));
        }
        number++;
    }
    // The hidden row-index column, were it tapped, gives table order.
    if (column == number)
        return CompareDoubles((double)row1, (double)row2);
    return 0;
}
