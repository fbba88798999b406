// The portfolio: the portfolio table and its file, the portfolio view, the
// account summary and the entry dialogs.
#pragma once

#include "portfolio/portfolio_record.h"

extern PortfolioRecord PortfolioTable[MAX_LOTS];

// Portfolio file.
#define PortfolioFileName u"/ZebData/ZebPort.ZEB"
#define PortfolioFileCalled u"the portfolio file"
HANDLE OpenPortfolioFile(BOOL rewrite);
int ReadPortfolioFile(HANDLE file);
int WritePortfolioFile(HANDLE file);
// Rewrites the file from the table; 1 when it was saved. A failure has
// been shown, and the table keeps its lots for the next save.
int SavePortfolioFile();
int LoadPortfolio();

// Portfolio table: the lots in use, the first lot of a symbol on an
// exchange (-1 for none), and the removal of a lot, the later ones moving
// up (0 when the row holds no lot).
int LotCount();
int FindLot(LPCWSTR symbol, LPCWSTR exchangeCode);
// The first row not in use, emptied, for a new lot; -1 when the portfolio
// is full.
int AddPortfolioRow();
// A lot's current value and total cost at its last price; its gain is
// their difference.
void ValueLot(const PortfolioRecord* lot, double* value, double* cost);
int DeletePortfolioRow(int row);

// Portfolio view.
extern int PortfolioIndexColumn;
HWND CreatePortfolioListView(HWND mainWindow);
void FillPortfolioListView(HWND list, int mode);
// Brings every lot's last price and change up to date from the watch list,
// as each fill of the portfolio view does.
void RefreshLotQuotes();
int ComparePortfolioRows(LPARAM row1, LPARAM row2, LPARAM column);
// Shared by the portfolio view and the account summary: a money or percent
// cell of at most 19 characters ("*" for a value too long for it) and the
// trend image of a gain.
void FormatAmount(LPWSTR text, LPCWSTR format, double amount);
int GainImage(double gain);

// Account summary: one row per account, in the order the accounts first
// occur in the portfolio. Accounts beyond the 150th are left out.
#define MAX_ACCOUNTS 150
struct AccountSummaryRow {
    WCHAR Account[12];
    double CurrentValue;
    double TotalCost;
    double GainLoss;
    double PctChange;
};
extern AccountSummaryRow AccountSummaryTable[MAX_ACCOUNTS];
extern int AccountSummaryCount;  // rows made by the last fill
HWND CreateAccountSummaryView(HWND mainWindow);
void FillAccountSummary(HWND list);
int CompareAccountSummaryRows(LPARAM row1, LPARAM row2, LPARAM column);

// Entry dialogs.
BOOL StockEntryDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SpeedInsertDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Checks one amount field of the stock entry dialog; an empty text becomes
// "0". On refusal the message has been shown, owned by the dialog.
BOOL ValidateDollarAmount(LPWSTR text, HWND dialog);
// The exchange list of an entry dialog: every exchange name in table
// order, each item's data its entry index; and the code of the entry
// selected in it (FALSE when none is).
void FillExchangeList(HWND dialog, int id);
BOOL SelectedExchangeCode(HWND dialog, int id, LPWSTR code);
#define WatchListFullMessage u"The watch list is full: no more symbols can be added."

// Portfolio options dialog, and every portfolio column switched on, as a
// start with an empty portfolio does.
BOOL PortfolioOptionsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void WritePortfolioColumnDefaults();
