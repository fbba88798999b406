// The command dispatcher of the main window and its shared state: which
// view is shown, the row last tapped, the stock entry mode and the sort
// directions; the list notifications and the number comparison every
// comparator uses.
#include "app/app.h"
#include "resources/resource.h"
#include "watchlist/quotes.h"

HWND PortfolioListView;
HWND AccountSummaryListView;
SelectedRowRecord SelectedRow;
int FocusedRow;
BOOL EditMode;
int SortDirections[20];

LRESULT OnCommand(HWND hwnd, WORD command, WPARAM wParam, LPARAM lParam)
{
    switch (command) {
    case IDM_CLOSE:
        CloseMainWindow();
        return 0;
    }
    return DefWindowProcW(hwnd, WM_COMMAND, wParam, lParam);
}

LRESULT OnListNotify(HWND hwnd, WPARAM childId, NMHDR* header)
{
    return 0;
}

int CompareDoubles(double a, double b)
{
    if (a == b)
        return 0;
    if (a > b)
        return 1;
    return -1;
}
