// The watch list: the quote table and its file, the quote view and the
// quote options dialog.
#pragma once

#include "watchlist/quote_record.h"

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
// Puts "*" into every field a new row has no value for: all but the
// symbol and the exchange.
void SetMissingQuoteFields(QuoteRecord* record);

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
