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

// Launchers.
int OpenChart();
int OpenNews();
void OpenMarketSummary();
void OpenSymbolLookup();
void OpenHelp();
void OpenMakerPage();
