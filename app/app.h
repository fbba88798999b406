// The application shell: the main window, the command dispatcher and its
// shared state, and the launchers.
#pragma once

#include "winapi.h"

extern HINSTANCE AppInstance;
extern HWND MainWindow;
extern HWND MenuBar;

// Which of the three list views is shown is given by which handle is set.
extern HWND PortfolioListView;
extern HWND AccountSummaryListView;

struct SelectedRowRecord {
    WCHAR Symbol[10];
    WCHAR ExchangeSuffix[12];
};
extern SelectedRowRecord SelectedRow;
extern int FocusedRow;
extern BOOL EditMode;
extern int SortDirections[20];

// Sent from outside the process to close the system while it is in the
// background.
#define CloseRequestMessage 1023

LRESULT MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Closes the system: the shell hears of the deactivation, then the window
// is closed and the message loop ends.
void CloseMainWindow();
HWND CreateMenuBar(HWND parent);
int LoadQuotesAndSettings();

// Commands and views.
LRESULT OnCommand(HWND hwnd, WORD command, WPARAM wParam, LPARAM lParam);
LRESULT OnListNotify(HWND hwnd, WPARAM childId, NMHDR* header);
int CompareListRows(LPARAM row1, LPARAM row2, LPARAM column);
int CompareDoubles(double a, double b);
int PrepareContextMenu(HWND hwnd);
void ShowContextMenu(HWND hwnd, POINT point);
BOOL AboutDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The report lists of the views and the data log. The visible desktop's
// size, and whether the input panel is up and docked over it; the size of
// a list below the menu bar; the list window sized so, made a child of the
// main window, which is destroyed if it cannot be made; a column, a cell's
// text, a cell read as a number (0, and *isNumber FALSE, for none: no such
// item, or text that is no number), and the three trend icons as the small
// image list.
BOOL VisibleDesktopBounds(int* width, int* height);
void ListViewBoundsBelowMenuBar(int* width, int* height);
HWND CreateReportListView(HWND mainWindow, int width, int height);
void InsertListColumn(HWND list, int number, LPCWSTR header, int width, int format);
void SetListCell(HWND list, int row, int column, LPCWSTR text);
long ListCellNumber(HWND list, int row, int column, BOOL* isNumber);
void AttachTrendImages(HWND list);

// Launchers.
int OpenChart();
int OpenNews();
void OpenMarketSummary();
void OpenSymbolLookup();
void OpenHelp();
void OpenMakerPage();
