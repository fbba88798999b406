// The Portfolio Options dialog, made from the portfolio view's table of
// columns: one checkbox per optional column, each mirroring the settings
// value of the same column (the exchange column is always shown and has
// none); and every portfolio column switched on, as a start with an empty
// portfolio does.
#include "portfolio/portfolio_columns.h"
#include "portfolio/portfolio.h"

static constexpr OptionsItems<PORTFOLIO_COLUMNS + 3> PortfolioOptionsItems =
    MakeOptionsItems<PORTFOLIO_COLUMNS + 3>(PortfolioColumns, PORTFOLIO_COLUMNS);
CHECK_ITEMS_LAYOUT(PortfolioOptionsItems.Items, PortfolioOptionsItems.Count, DIALOG_UNITS,
                   PortfolioOptionsItems.Height);
const DLGTEMPLATEW PortfolioOptionsDialogTemplate = {DIALOG_STYLE,
                                                     0,
                                                     0,
                                                     0,
                                                     DIALOG_UNITS,
                                                     PortfolioOptionsItems.Height,
                                                     u"Portfolio Options",
                                                     u"System",
                                                     8,
                                                     PortfolioOptionsItems.Items,
                                                     PortfolioOptionsItems.Count};

BOOL PortfolioOptionsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ColumnOptionsDialog(dialog, message, wParam, lParam, PortfolioColumns, PORTFOLIO_COLUMNS);
}

void WritePortfolioColumnDefaults() { WriteColumnDefaults(PortfolioColumns, PORTFOLIO_COLUMNS); }
