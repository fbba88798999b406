// The application shell: the main window, the command dispatcher and the
// launchers. It sits above the subsystems; what they share with it is in
// common/views.h.
#pragma once

#include "common/list_columns.h"
#include "common/views.h"

extern HWND MenuBar;
// One sort direction per column number of any view.
extern int SortDirections[MAX_LIST_COLUMNS];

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
