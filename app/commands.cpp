// The command dispatcher of the main window and its shared state: which
// view is shown, the row last tapped, the stock entry mode and the sort
// directions; showing and rebuilding the views, the stock entry and delete
// flows, the list notifications, the row context menu and the number
// comparison every comparator uses.
//
// The account summary has no rows of the tables behind it, so the commands
// that work on a picked row do nothing there (Delete, context-menu Edit),
// and those that add rows rebuild the summary itself (Insert, Speed
// Insert): exactly one view stays shown and no row is touched that the
// user did not pick. An options dialog applied while its own view is not
// shown only stores the columns; its view shows them when next built.
#include "app/app.h"
#include "portfolio/portfolio.h"
#include "resources/resource.h"
#include "retrieval/retrieval.h"
#include "settings/settings.h"
#include "watchlist/quotes.h"

HWND PortfolioListView;
HWND AccountSummaryListView;
SelectedRowRecord SelectedRow;
int FocusedRow;
BOOL EditMode;
int SortDirections[20];

#define SORT_COLUMNS 20
static_assert(sizeof(SortDirections) / sizeof(SortDirections[0]) == SORT_COLUMNS, "one direction per column");

// Where the context menu opens when the tap's position cannot be read.
#define FALLBACK_MENU_X 100
#define ROW_HEIGHT 13

static INT_PTR OpenDialog(int id, DLGPROC procedure)
{
    HRSRC resource = FindResourceW(AppInstance, MAKEINTRESOURCEW(id), RT_DIALOG);
    HGLOBAL dialogTemplate = LoadResource(AppInstance, resource);
    return DialogBoxIndirectParamW(AppInstance, (LPCDLGTEMPLATEW)dialogTemplate, MainWindow, procedure, 0);
}

static void DestroyView(HWND* view)
{
    if (*view != NULL) {
        DestroyWindow(*view);
        *view = NULL;
    }
}

// A save that fails has told the user; the table keeps the change, and
// the next save writes it.
static void RewriteQuoteFile()
{
    SaveQuoteFile();
}

static void RewritePortfolioFile()
{
    SavePortfolioFile();
}

// A create that fails has destroyed the main window already; there is
// nothing left to fill.
static void CreateQuoteView()
{
    QuoteListView = CreateQuoteListView(MainWindow);
    if (QuoteListView != NULL)
        FillQuoteListView(QuoteListView, 0);
}

static void CreatePortfolioView()
{
    PortfolioListView = CreatePortfolioListView(MainWindow);
    if (PortfolioListView != NULL)
        FillPortfolioListView(PortfolioListView, 0);
}

static void CreateSummaryView()
{
    AccountSummaryListView = CreateAccountSummaryView(MainWindow);
    if (AccountSummaryListView != NULL)
        FillAccountSummary(AccountSummaryListView);
}

static void RebuildQuoteView()
{
    DestroyView(&QuoteListView);
    CreateQuoteView();
}

static void RebuildPortfolioView()
{
    DestroyView(&PortfolioListView);
    CreatePortfolioView();
}

static void ShowView(UINT command)
{
    HMENU viewMenu = (HMENU)SendMessageW(MenuBar, SHCMBM_GETSUBMENU, 0, IDM_VIEW_BUTTON);
    if (viewMenu != NULL) {
        static const UINT ViewCommands[3] = {IDM_VIEW_QUOTES, IDM_VIEW_PORTFOLIO, IDM_VIEW_SUMMARY};
        for (int i = 0; i < 3; i++)
            CheckMenuItem(viewMenu, ViewCommands[i],
                          MF_BYCOMMAND | (ViewCommands[i] == command ? MF_CHECKED : MF_UNCHECKED));
    }
    if (command != IDM_VIEW_QUOTES)
        DestroyView(&QuoteListView);
    if (command != IDM_VIEW_PORTFOLIO)
        DestroyView(&PortfolioListView);
    if (command != IDM_VIEW_SUMMARY)
        DestroyView(&AccountSummaryListView);

    if (command == IDM_VIEW_QUOTES) {
        DestroyView(&QuoteListView);
        CreateQuoteView();
    } else if (command == IDM_VIEW_PORTFOLIO) {
        DestroyView(&PortfolioListView);
        CreatePortfolioView();
    } else {
        DestroyView(&AccountSummaryListView);
        CreateSummaryView();
    }
}

// Both files are written whichever view is shown: the stock entry dialog
// may change both tables.
static void EnterStock(int dialogId, DLGPROC procedure)
{
    INITCOMMONCONTROLSEX init;
    init.dwSize = sizeof(init);
    init.dwICC = ICC_DATE_CLASSES;
    InitCommonControlsEx(&init);

    INT_PTR result = OpenDialog(dialogId, procedure);
    SHSipPreference(MainWindow, SIP_DOWN);
    if (result != IDOK)
        return;

    if (QuoteListView != NULL) {
        DestroyView(&QuoteListView);
        RewriteQuoteFile();
        RewritePortfolioFile();
        CreateQuoteView();
    } else if (PortfolioListView != NULL) {
        DestroyView(&PortfolioListView);
        RewriteQuoteFile();
        RewritePortfolioFile();
        CreatePortfolioView();
    } else {
        DestroyView(&AccountSummaryListView);
        RewriteQuoteFile();
        RewritePortfolioFile();
        CreateSummaryView();
    }
}

static void ReadCell(HWND list, int row, int column, LPWSTR text, int room);

// The table row behind the list row at FocusedRow, or -1.
static int PickedTableRow(HWND list, int indexColumn)
{
    WCHAR text[10];
    ReadCell(list, FocusedRow, indexColumn, text, 10);
    if (text[0] == 0)
        return -1;
    return (int)wcstol(text, NULL, 10);
}

// A refresh tick under the question puts a sorted list back in table order,
// so the list row the user picked may have moved: it is found again by its
// table row, which a refresh never moves.
static void RefindPickedRow(HWND list, int indexColumn, int tableRow)
{
    if (tableRow < 0)
        return;
    int count = (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        WCHAR text[10];
        ReadCell(list, i, indexColumn, text, 10);
        if (text[0] != 0 && wcstol(text, NULL, 10) == tableRow) {
            FocusedRow = i;
            return;
        }
    }
}

static void DeleteRow()
{
    if (QuoteListView == NULL && PortfolioListView == NULL)
        return;
    int picked = QuoteListView != NULL ? PickedTableRow(QuoteListView, QuoteIndexColumn)
                                       : PickedTableRow(PortfolioListView, PortfolioIndexColumn);
    if (MessageBoxW(MainWindow, u"Delete the selected row?", u"Information", MB_OKCANCEL) != IDOK)
        return;
    if (QuoteListView != NULL)
        RefindPickedRow(QuoteListView, QuoteIndexColumn, picked);
    else if (PortfolioListView != NULL)
        RefindPickedRow(PortfolioListView, PortfolioIndexColumn, picked);
    if (QuoteListView != NULL) {
        DeleteQuoteRow();
        DestroyView(&QuoteListView);
        QuoteListView = CreateQuoteListView(MainWindow);
        RewriteQuoteFile();
        if (QuoteListView != NULL)
            FillQuoteListView(QuoteListView, 0);
    } else {
        DeletePortfolioRow();
        DestroyView(&PortfolioListView);
        PortfolioListView = CreatePortfolioListView(MainWindow);
        RewritePortfolioFile();
        if (PortfolioListView != NULL)
            FillPortfolioListView(PortfolioListView, 0);
    }
}

LRESULT OnCommand(HWND hwnd, WORD command, WPARAM wParam, LPARAM lParam)
{
    switch (command) {
    case IDM_CLOSE:
        CloseMainWindow();
        return 0;

    case IDM_ABOUT:
        OpenDialog(IDD_ABOUT, AboutDialog);
        return 0;

    case IDM_REFRESH_NOW:
        if (QuoteTable[0].Symbol[0] != 0)
            RefreshQuotes();
        return 0;

    case IDM_QUOTE_OPTIONS:
        if (OpenDialog(IDD_QUOTE_OPTIONS, QuoteOptionsDialog) == IDC_APPLY && QuoteListView != NULL)
            RebuildQuoteView();
        return 0;

    case IDM_DELETE:
        DeleteRow();
        return 0;

    case IDM_CONTEXT_INSERT:
    case IDM_INSERT:
        EditMode = FALSE;
        EnterStock(IDD_INSERT_STOCK, StockEntryDialog);
        return 0;

    case IDM_CONTEXT_EDIT:
        // The summary has no row of the tables to edit.
        if (QuoteListView == NULL && PortfolioListView == NULL)
            return 0;
        EditMode = TRUE;
        EnterStock(IDD_INSERT_STOCK, StockEntryDialog);
        return 0;

    case IDM_SPEED_INSERT:
    case IDM_CONTEXT_SPEED_INSERT:
        EnterStock(IDD_SPEED_INSERT, SpeedInsertDialog);
        return 0;

    case IDM_REFRESH_SETTINGS:
        OpenDialog(IDD_REFRESH, RefreshSettingsDialog);
        SHSipPreference(MainWindow, SIP_DOWN);
        return 0;

    case IDM_LOG:
        OpenDialog(IDD_DATALOG, DataLogDialog);
        return 0;

    case IDM_VIEW_QUOTES:
    case IDM_VIEW_PORTFOLIO:
    case IDM_VIEW_SUMMARY:
        ShowView(command);
        return 0;

    case IDM_PORTFOLIO_OPTIONS:
        if (OpenDialog(IDD_PORTFOLIO_OPTIONS, PortfolioOptionsDialog) == IDC_APPLY) {
            if (QuoteListView != NULL)
                RebuildQuoteView();
            else if (PortfolioListView != NULL)
                RebuildPortfolioView();
        }
        return 0;

    case IDM_CONTEXT_CHART:
    case IDM_CHART:
        OpenChart();
        return 0;

    case IDM_HELP:
        OpenHelp();
        return 0;

    case IDM_MAKER_PAGE:
        OpenMakerPage();
        return 0;

    case IDM_EDIT:
        MessageBoxW(MainWindow, u"Please select a row and use the pop menu option.", u"Information", MB_OK);
        return 0;

    case IDM_CONTEXT_NEWS:
    case IDM_NEWS:
        OpenNews();
        return 0;

    case IDM_USE_PROXY:
        OpenDialog(IDD_PROXY, ProxyDialog);
        SHSipPreference(MainWindow, SIP_DOWN);
        return 0;

    case IDM_CONTEXT_MARKET:
    case IDM_MARKET:
        OpenMarketSummary();
        return 0;

    case IDM_SYMBOL_LOOKUP:
        OpenSymbolLookup();
        return 0;
    }
    return DefWindowProcW(hwnd, WM_COMMAND, wParam, lParam);
}

LRESULT OnListNotify(HWND hwnd, WPARAM childId, NMHDR* header)
{
    if (childId != 2 || header == NULL)
        return 0;
    if (header->code == LVN_COLUMNCLICK) {
        int c = ((NMLISTVIEW*)header)->iSubItem;
        if (c < 0 || c >= SORT_COLUMNS)
            return 0;
        SortDirections[c] = SortDirections[c] == 0 ? 1 : 0;
        SendMessageW(header->hwndFrom, LVM_SORTITEMS, (WPARAM)c, (LPARAM)CompareListRows);
    } else if (header->code == NM_CLICK) {
        PrepareContextMenu(hwnd);
    }
    return 0;
}

int CompareListRows(LPARAM row1, LPARAM row2, LPARAM column)
{
    int r = 0;
    if (QuoteListView != NULL)
        r = CompareQuoteRows(row1, row2, column);
    else if (PortfolioListView != NULL)
        r = ComparePortfolioRows(row1, row2, column);
    else if (AccountSummaryListView != NULL)
        r = CompareAccountSummaryRows(row1, row2, column);
    if (column >= 0 && column < SORT_COLUMNS && SortDirections[column] == 1)
        return -r;
    return r;
}

int CompareDoubles(double a, double b)
{
    if (a == b)
        return 0;
    if (a > b)
        return 1;
    return -1;
}

static void ReadCell(HWND list, int row, int column, LPWSTR text, int room)
{
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = room;
    text[0] = 0;
    SendMessageW(list, LVM_GETITEMTEXTW, (WPARAM)row, (LPARAM)&item);
}

int PrepareContextMenu(HWND hwnd)
{
    HWND list = QuoteListView != NULL ? QuoteListView : PortfolioListView;

    FocusedRow = 0;
    if (list != NULL) {
        int count = (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
        for (int i = 0; i < count; i++) {
            if (SendMessageW(list, LVM_GETITEMSTATE, (WPARAM)i, LVIS_FOCUSED) & LVIS_FOCUSED) {
                FocusedRow = i;
                break;
            }
        }
    }

    if (list != NULL && list == QuoteListView) {
        ReadCell(list, FocusedRow, 0, SelectedRow.Symbol, 10);
        if (ColumnFlags.Exchange) {
            ReadCell(list, FocusedRow, 1, SelectedRow.ExchangeSuffix, 10);
        } else {
            WCHAR indexText[10];
            ReadCell(list, FocusedRow, QuoteIndexColumn, indexText, 10);
            int k = (int)wcstol(indexText, NULL, 10);
            // Emptied first: a code without an exchange must not leave the
            // previous row's exchange behind it.
            SelectedRow.ExchangeSuffix[0] = 0;
            if (k >= 0 && k < MAX_QUOTES)
                CodeToSuffix(SelectedRow.ExchangeSuffix, QuoteTable[k].Exchange);
        }
    } else if (list != NULL) {
        int first = ColumnFlags.Account ? 1 : 0;
        ReadCell(list, FocusedRow, first, SelectedRow.Symbol, 10);
        ReadCell(list, FocusedRow, first + 1, SelectedRow.ExchangeSuffix, 10);
    }

    POINT point;
    if (!GetCursorPos(&point)) {
        // The summary has no list to ask; its rows start at the top.
        int perPage = list != NULL ? (int)SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0) : 0;
        point.x = FALLBACK_MENU_X;
        point.y = perPage > 0 ? ROW_HEIGHT * (FocusedRow % perPage) : 0;
        ClientToScreen(MainWindow, &point);
    }
    ShowContextMenu(hwnd, point);
    return 1;
}

void ShowContextMenu(HWND hwnd, POINT point)
{
    HMENU menu = LoadMenuW(AppInstance, MAKEINTRESOURCEW(IDM_CONTEXT));
    if (menu == NULL)
        return;
    TrackPopupMenuEx(GetSubMenu(menu, 0), 0, point.x, point.y, hwnd, NULL);
    DestroyMenu(menu);
}
