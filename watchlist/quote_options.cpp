// The Quote Options dialog: one checkbox per optional column of the quote
// view, each mirroring the settings value of the same column; and those
// values all switched on, as the first start does.
#include "watchlist/quote_columns.h"
#include "watchlist/quotes.h"

BOOL QuoteOptionsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ColumnOptionsDialog(dialog, message, wParam, lParam, QuoteColumns, QUOTE_COLUMNS);
}

void WriteQuoteColumnDefaults() { WriteColumnDefaults(QuoteColumns, QUOTE_COLUMNS); }
