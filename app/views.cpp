// The view state the shell keeps and the subsystems read: the list windows
// of the portfolio and the account summary (the quote view keeps its own),
// the row last tapped, and the stock entry mode.
#include "app/views.h"

HWND PortfolioListView;
HWND AccountSummaryListView;
SelectedRowRecord SelectedRow;
int FocusedRow;
BOOL EditMode;
