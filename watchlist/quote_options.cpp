// The Quote Options dialog, made from the quote view's table of columns:
// one checkbox per optional column, each mirroring the settings value of
// the same column; and those values all switched on, as the first start
// does.
#include "watchlist/quote_columns.h"
#include "watchlist/quotes.h"

static constexpr OptionsItems<QUOTE_COLUMNS + 3> QuoteOptionsItems =
    MakeOptionsItems<QUOTE_COLUMNS + 3>(QuoteColumns, QUOTE_COLUMNS);
CHECK_ITEMS_LAYOUT(QuoteOptionsItems.Items, QuoteOptionsItems.Count, DIALOG_UNITS, QuoteOptionsItems.Height);
const DLGTEMPLATEW QuoteOptionsDialogTemplate = {DIALOG_STYLE,          0,        0, 0, DIALOG_UNITS,
                                                 QuoteOptionsItems.Height, u"Quote Options", u"System", 8,
                                                 QuoteOptionsItems.Items, QuoteOptionsItems.Count};

BOOL QuoteOptionsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ColumnOptionsDialog(dialog, message, wParam, lParam, QuoteColumns, QUOTE_COLUMNS);
}

void WriteQuoteColumnDefaults() { WriteColumnDefaults(QuoteColumns, QUOTE_COLUMNS); }
