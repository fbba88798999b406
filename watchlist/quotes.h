// The watch list: the quote table and its file, the quote view and the
// quote options dialog.
#pragma once

#include "winapi.h"

#define MAX_QUOTES 200

// One watch-list row: 19 fixed-width texts, widths counting the terminator.
struct QuoteRecord {
    WCHAR Symbol[10];
    WCHAR Exchange[2];
    WCHAR PrevClose[10];
    WCHAR EPS[10];
    WCHAR PER[10];
    WCHAR LastTrdDate[11];
    WCHAR LastPrice[10];
    WCHAR Change[10];
    WCHAR PctChange[10];
    WCHAR Volume[15];
    WCHAR MarketCap[15];
    WCHAR LastTrdTime[10];
    WCHAR Reserved[10];
    WCHAR HighPrice[10];
    WCHAR LowPrice[10];
    WCHAR YearHigh[10];
    WCHAR YearLow[10];
    WCHAR SharesOut[15];
    WCHAR CoName[20];
};
static_assert(sizeof(QuoteRecord) == 208 * sizeof(WCHAR), "a quote record is 208 units");

extern QuoteRecord QuoteTable[MAX_QUOTES];

// Quote file.
#define QuoteFileName u"/ZebData/ZebData.ZEB"
#define QuoteFileCalled u"the quote file"
HANDLE OpenQuoteFile(BOOL rewrite);
int ReadQuoteFile(HANDLE file);
int WriteQuoteFile(HANDLE file);
// Rewrites the file from the table; 1 when it was saved. A failure has
// been shown, and the table keeps its rows for the next save.
int SaveQuoteFile();
void SeedQuoteTable();

// Quote table.
int QuoteCount();  // rows in use
// Copies at most capacity - 1 units of text into a record field and
// terminates it; COPY_FIELD takes the capacity from the field itself.
void CopyText(LPWSTR field, int capacity, LPCWSTR text);
#define COPY_FIELD(field, text) CopyText(field, int(sizeof(field) / sizeof(WCHAR)), text)
// The row of a symbol on an exchange, or -1; and the adding of one with
// "*" in every field but the symbol, the exchange and the last price, into
// the first row not in use (-1 when the watch list is full).
int FindQuoteRow(LPCWSTR symbol, LPCWSTR exchangeCode);
int AddQuoteRow(LPCWSTR symbol, LPCWSTR exchangeCode, LPCWSTR lastPrice);
// Removes the given row and closes the gap; a row not in use removes
// nothing. Returns 1.
int DeleteQuoteRow(int row);

// Quote view.
// Images of the trend icons in the image list of the quote and portfolio
// views.
enum TrendImageIndex { TrendUp = 0, TrendDown = 1, TrendFlat = 2 };
// The image for a change text: up when it holds "+", down when it holds
// "-", flat otherwise. Reads at most width units.
int TrendImage(LPCWSTR change, int width);
extern int QuoteIndexColumn;
extern int QuoteRowCount;
HWND CreateQuoteListView(HWND mainWindow);
void FillQuoteListView(HWND list, int mode);
int CompareQuoteRows(LPARAM row1, LPARAM row2, LPARAM column);

// Quote options dialog, and every quote column switched on, as the first
// start does.
BOOL QuoteOptionsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void WriteQuoteColumnDefaults();
