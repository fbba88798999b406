// The command dispatcher of the main window: the sort directions; showing
// and rebuilding the views, the stock entry and delete flows, the list
// notifications and the row context menu.
//
// The account summary has no rows of the tables behind it, so the commands
// that work on a picked row do nothing there (Delete, context-menu Edit),
// and those that add rows rebuild the summary itself (Insert, Speed
// Insert): exactly one view stays shown and no row is touched that the
// user did not pick. An options dialog applied while its own view is not
// shown only stores the columns; its view shows them when next built.
#include "app/app.h"
#include "portfolio/portfolio.h"
#include "portfolio/portfolio_columns.h"
#include "exchanges/resource.h"
#include "exchanges/exchanges.h"
#include "retrieval/datalog.h"
#include "retrieval/download.h"
#include "retrieval/refresh_dialogs.h"
#include "watchlist/quote_columns.h"
#include "watchlist/quotes.h"

int SortDirections[MAX_LIST_COLUMNS];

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
static void RewriteQuoteFile() { SaveQuoteFile(); }

static void RewritePortfolioFile() { SavePortfolioFile(); }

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

// The three views: the View command that shows each, its list window, and
// how it is made and filled.
struct ViewEntry {
    UINT Command;
    HWND* List;
    void (*Create)();
};
static const ViewEntry Views[3] = {
    {IDM_VIEW_QUOTES, &QuoteListView, CreateQuoteView},
    {IDM_VIEW_PORTFOLIO, &PortfolioListView, CreatePortfolioView},
    {IDM_VIEW_SUMMARY, &AccountSummaryListView, CreateSummaryView},
};

// The other views' lists go first, then the chosen view's own, so that no
// list exists while the chosen one is made.
static void ShowView(UINT command)
{
    HMENU viewMenu = (HMENU)SendMessageW(MenuBar, SHCMBM_GETSUBMENU, 0, IDM_VIEW_BUTTON);
    if (viewMenu != NULL) {
        for (int i = 0; i < 3; i++)
            CheckMenuItem(viewMenu, Views[i].Command,
                          MF_BYCOMMAND | (Views[i].Command == command ? MF_CHECKED : MF_UNCHECKED));
    }
    for (int i = 0; i < 3; i++)
        if (Views[i].Command != command)
            DestroyView(Views[i].List);
    for (int i = 0; i < 3; i++) {
        if (Views[i].Command == command) {
            DestroyView(Views[i].List);
            Views[i].Create();
        }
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

    ShownView view = ActiveView();
    if (view == QuoteViewShown) {
        DestroyView(&QuoteListView);
        RewriteQuoteFile();
        RewritePortfolioFile();
        CreateQuoteView();
    } else if (view == PortfolioViewShown) {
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

// The table row is read before the question: a refresh tick under it puts
// a sorted list back in table order, which may move another row to the
// tapped position, but it never moves a table row.
static void DeleteRow()
{
    ShownView view = ActiveView();
    int picked = -1;
    if (view == QuoteViewShown)
        picked = ListItemTableRow(QuoteListView, FocusedRow, QuoteIndexColumn, QuoteCount());
    else if (view == PortfolioViewShown)
        picked = ListItemTableRow(PortfolioListView, FocusedRow, PortfolioIndexColumn, LotCount());
    else
        return;
    if (MessageBoxW(MainWindow, u"Delete the selected row?", u"Information", MB_OKCANCEL) != IDOK ||
        ActiveView() != view)
        return;
    if (view == QuoteViewShown) {
        DeleteQuoteRow(picked);
        DestroyView(&QuoteListView);
        QuoteListView = CreateQuoteListView(MainWindow);
        RewriteQuoteFile();
        if (QuoteListView != NULL)
            FillQuoteListView(QuoteListView, 0);
    } else {
        DeletePortfolioRow(picked);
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
    case IDM_CLOSE: CloseMainWindow(); return 0;

    case IDM_ABOUT: OpenDialog(IDD_ABOUT, AboutDialog); return 0;

    case IDM_REFRESH_NOW:
        if (QuoteTable[0].Symbol[0] != 0)
            RefreshQuotes();
        return 0;

    case IDM_QUOTE_OPTIONS:
        if (OpenDialog(IDD_QUOTE_OPTIONS, QuoteOptionsDialog) == IDC_APPLY && ActiveView() == QuoteViewShown)
            RebuildQuoteView();
        return 0;

    case IDM_DELETE: DeleteRow(); return 0;

    case IDM_CONTEXT_INSERT:
    case IDM_INSERT:
        EditMode = FALSE;
        EnterStock(IDD_INSERT_STOCK, StockEntryDialog);
        return 0;

    case IDM_CONTEXT_EDIT:
        // The summary has no row of the tables to edit.
        if (ActiveView() != QuoteViewShown && ActiveView() != PortfolioViewShown)
            return 0;
        EditMode = TRUE;
        EnterStock(IDD_INSERT_STOCK, StockEntryDialog);
        return 0;

    case IDM_SPEED_INSERT:
    case IDM_CONTEXT_SPEED_INSERT: EnterStock(IDD_SPEED_INSERT, SpeedInsertDialog); return 0;

    case IDM_REFRESH_SETTINGS:
        OpenDialog(IDD_REFRESH, RefreshSettingsDialog);
        SHSipPreference(MainWindow, SIP_DOWN);
        return 0;

    case IDM_LOG: OpenDialog(IDD_DATALOG, DataLogDialog); return 0;

    case IDM_VIEW_QUOTES:
    case IDM_VIEW_PORTFOLIO:
    case IDM_VIEW_SUMMARY: ShowView(command); return 0;

    case IDM_PORTFOLIO_OPTIONS:
        if (OpenDialog(IDD_PORTFOLIO_OPTIONS, PortfolioOptionsDialog) == IDC_APPLY) {
            if (ActiveView() == QuoteViewShown)
                RebuildQuoteView();
            else if (ActiveView() == PortfolioViewShown)
                RebuildPortfolioView();
        }
        return 0;

    case IDM_CONTEXT_CHART:
    case IDM_CHART: OpenChart(); return 0;

    case IDM_HELP: OpenHelp(); return 0;

    case IDM_MAKER_PAGE: OpenMakerPage(); return 0;

    case IDM_EDIT:
        MessageBoxW(MainWindow, u"Please select a row and use the pop menu option.", u"Information", MB_OK);
        return 0;

    case IDM_CONTEXT_NEWS:
    case IDM_NEWS: OpenNews(); return 0;

    case IDM_USE_PROXY:
        OpenDialog(IDD_PROXY, ProxyDialog);
        SHSipPreference(MainWindow, SIP_DOWN);
        return 0;

    case IDM_CONTEXT_MARKET:
    case IDM_MARKET: OpenMarketSummary(); return 0;

    case IDM_SYMBOL_LOOKUP: OpenSymbolLookup(); return 0;
    }
    return DefWindowProcW(hwnd, WM_COMMAND, wParam, lParam);
}

LRESULT OnListNotify(HWND hwnd, WPARAM childId, NMHDR* header)
{
    if (childId != 2 || header == NULL)
        return 0;
    if (header->code == LVN_COLUMNCLICK) {
        int c = ((NMLISTVIEW*)header)->iSubItem;
        if (c < 0 || c >= MAX_LIST_COLUMNS)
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
    switch (ActiveView()) {
    case QuoteViewShown: r = CompareQuoteRows(row1, row2, column); break;
    case PortfolioViewShown: r = ComparePortfolioRows(row1, row2, column); break;
    case SummaryViewShown: r = CompareAccountSummaryRows(row1, row2, column); break;
    case NoViewShown: break;
    }
    if (column >= 0 && column < MAX_LIST_COLUMNS && SortDirections[column] == 1)
        return -r;
    return r;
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
    ShownView view = ActiveView();
    HWND list = view == QuoteViewShown ? QuoteListView : view == PortfolioViewShown ? PortfolioListView : NULL;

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

    if (view == QuoteViewShown) {
        ReadCell(list, FocusedRow, 0, SelectedRow.Symbol, 10);
        if (ColumnFlags.Quote[QuoteExchange]) {
            ReadCell(list, FocusedRow, 1, SelectedRow.ExchangeSuffix, 10);
        } else {
            int k = ListItemTableRow(list, FocusedRow, QuoteIndexColumn, QuoteCount());
            // Emptied first: a code without an exchange must not leave the
            // previous row's exchange behind it.
            SelectedRow.ExchangeSuffix[0] = 0;
            if (k >= 0)
                CodeToSuffix(SelectedRow.ExchangeSuffix, QuoteTable[k].Exchange);
        }
    } else if (view == PortfolioViewShown) {
        int first = ColumnFlags.Portfolio[LotAccount] ? 1 : 0;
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
