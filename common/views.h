// What the shell shares with the subsystems below it: the main window and
// the instance, the list windows of the three views and which of them is
// shown, the row the user last tapped, the stock entry mode, and the
// helpers every report list uses. The shell's own entry points are in
// app/app.h, above the subsystems.
#pragma once

#include "winapi.h"

extern HINSTANCE AppInstance;
extern HWND MainWindow;

// The list windows of the views. Exactly one is set while the system
// runs, that of the shown view; a destroyed list's handle is cleared at
// once.
extern HWND QuoteListView;
extern HWND PortfolioListView;
extern HWND AccountSummaryListView;

// Which view is shown, as the list windows say.
enum ShownView { NoViewShown, QuoteViewShown, PortfolioViewShown, SummaryViewShown };
ShownView ActiveView();

struct SelectedRowRecord {
    WCHAR Symbol[10];
    WCHAR ExchangeSuffix[12];
};
extern SelectedRowRecord SelectedRow;
extern int FocusedRow;
extern BOOL EditMode;

int CompareDoubles(double a, double b);
// A number kept as text, as every view, total and sort computes with it:
// its longest decimal prefix, and 0 when it has none or that is no finite
// number ("inf", "nan", "1e999"), as for any other text that is no number.
double NumberOfText(LPCWSTR text);

// The report lists of the views and the data log. The visible desktop's
// size, and whether the input panel is up and docked over it; the size of
// a list below the menu bar; the list window sized so, made a child of the
// main window, which is destroyed if it cannot be made; a column, a cell's
// text, a cell read as a number (0, and *isNumber FALSE, for none: no such
// item, or text that is no number), and the three trend icons as the small
// image list.
#define MENU_BAR_HEIGHT 26    // pixels the main window and the lists leave to the menu bar
#define QUOTE_LIST_EXTRA 2    // pixels the quote list is taller than the others
#define LIST_VIEW_ID 2        // the control id of every view's list
BOOL VisibleDesktopBounds(int* width, int* height);
void ListViewBoundsBelowMenuBar(int* width, int* height);
HWND CreateReportListView(HWND mainWindow, int width, int height);
void InsertListColumn(HWND list, int number, LPCWSTR header, int width, int format);
void SetListCell(HWND list, int row, int column, LPCWSTR text);
long ListCellNumber(HWND list, int row, int column, BOOL* isNumber);
void AttachTrendImages(HWND list);

// The table row behind a list item: the number in its row-index column, or
// -1 when there is no list, no such item, no number, or no row in use
// behind it.
int ListItemTableRow(HWND list, int item, int indexColumn, int rowsInUse);
