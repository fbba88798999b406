// The portfolio: the portfolio table and its file, the portfolio view, the
// account summary and the entry dialogs.
#pragma once

#include "winapi.h"

#define MAX_LOTS 200

struct PortfolioRecord {
    WCHAR Account[10];
    WCHAR Symbol[10];
    WCHAR Exchange[2];
    WCHAR LastPrice[10];
    WCHAR Change[10];
    WCHAR NbrShares[10];
    WCHAR PricePerShare[10];
    WCHAR Commission[10];
    WCHAR TxDate[9];
};
static_assert(sizeof(PortfolioRecord) == 162, "a portfolio record is 81 units");

extern PortfolioRecord PortfolioTable[MAX_LOTS];

// Portfolio file.
#define PortfolioFileName u"/ZebData/ZebPort.ZEB"
HANDLE OpenPortfolioFile(BOOL rewrite);
int ReadPortfolioFile(HANDLE file);
int WritePortfolioFile(HANDLE file);
int LoadPortfolio();
int DeletePortfolioRow();

// Portfolio view.
extern int PortfolioIndexColumn;
HWND CreatePortfolioListView(HWND mainWindow);
void FillPortfolioListView(HWND list, int mode);
int ComparePortfolioRows(LPARAM row1, LPARAM row2, LPARAM column);

// Account summary.
HWND CreateAccountSummaryView(HWND mainWindow);
void FillAccountSummary(HWND list);
int CompareAccountSummaryRows(LPARAM row1, LPARAM row2, LPARAM column);

// Entry dialogs.
BOOL StockEntryDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SpeedInsertDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Portfolio options dialog.
BOOL PortfolioOptionsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
