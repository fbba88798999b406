// The view state the shell keeps and the subsystems read: the list windows
// of the views, the row last tapped, and the stock entry mode; which view
// is shown, and the table row behind a list item.
#include "common/views.h"

HWND QuoteListView;
HWND PortfolioListView;
HWND AccountSummaryListView;
SelectedRowRecord SelectedRow;
int FocusedRow;
BOOL EditMode;

ShownView ActiveView()
{
    if (QuoteListView != NULL)
        return QuoteViewShown;
    if (PortfolioListView != NULL)
        return PortfolioViewShown;
    if (AccountSummaryListView != NULL)
        return SummaryViewShown;
    return NoViewShown;
}

int ListItemTableRow(HWND list, int item, int indexColumn, int rowsInUse)
{
    if (list == NULL)
        return -1;
    BOOL isNumber = FALSE;
    long row = ListCellNumber(list, item, indexColumn, &isNumber);
    if (!isNumber || row < 0 || row >= rowsInUse)
        return -1;
    return (int)row;
}
