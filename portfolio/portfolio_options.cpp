// The Portfolio Options dialog: one checkbox per optional column of the
// portfolio view, each mirroring the settings value of the same column
// (the exchange column is always shown and has none); and every portfolio
// column switched on, as a start with an empty portfolio does.
#include "portfolio/portfolio_columns.h"
#include "portfolio/portfolio.h"

BOOL PortfolioOptionsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ColumnOptionsDialog(dialog, message, wParam, lParam, PortfolioColumns, PORTFOLIO_COLUMNS);
}

void WritePortfolioColumnDefaults() { WriteColumnDefaults(PortfolioColumns, PORTFOLIO_COLUMNS); }
