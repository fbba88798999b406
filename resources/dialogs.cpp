// Dialog templates. Positions are in dialog units (a character cell is 4
// across and 8 down); every dialog fits the handheld's 240 by 268 pixel
// screen, which is 160 by 160 units, and no two controls overlap.
#include "portfolio/portfolio_columns.h"
#include "exchanges/resource.h"
#include "watchlist/quote_columns.h"

#define DIALOG_STYLE (WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT)
#define STATIC_STYLE (WS_CHILD | WS_VISIBLE | SS_LEFT)
#define CHECK_STYLE (WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX)
#define BUTTON_STYLE (WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON)
#define DEFBUTTON_STYLE (WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON)
#define EDIT_STYLE (WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL)
#define LIST_STYLE (WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST)

#define DIALOG_UNITS 160

template <int N>
constexpr bool FitsScreen(const DLGITEMTEMPLATEW (&items)[N], short cx, short cy)
{
    if (cx > DIALOG_UNITS || cy > DIALOG_UNITS)
        return false;
    for (int i = 0; i < N; i++)
        if (items[i].x < 0 || items[i].y < 0 || items[i].x + items[i].cx > cx || items[i].y + items[i].cy > cy)
            return false;
    return true;
}

template <int N>
constexpr bool NoOverlap(const DLGITEMTEMPLATEW (&items)[N])
{
    for (int i = 0; i < N; i++)
        for (int j = i + 1; j < N; j++) {
            const DLGITEMTEMPLATEW& a = items[i];
            const DLGITEMTEMPLATEW& b = items[j];
            if (a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy)
                return false;
        }
    return true;
}

// The check boxes of an options dialog are those of the optional columns
// of its view's table, in the tab order the table gives them.
template <int N>
constexpr bool ChecksColumns(const DLGITEMTEMPLATEW (&items)[N], const ListColumn* columns, int count)
{
    int slot = 0;
    for (int i = 0; i < N; i++) {
        if (items[i].style != CHECK_STYLE)
            continue;
        int row = 0;
        while (row < count && !(columns[row].CheckBox != 0 && columns[row].OptionSlot == slot))
            row++;
        if (row == count || columns[row].CheckBox != items[i].id)
            return false;
        slot++;
    }
    for (int row = 0; row < count; row++)
        if (columns[row].CheckBox != 0 && columns[row].OptionSlot >= slot)
            return false;
    return true;
}

#define CHECK_LAYOUT(items, cx, cy)                                                      \
    static_assert(FitsScreen(items, cx, cy), #items " leaves its dialog or the screen"); \
    static_assert(NoOverlap(items), #items " has overlapping controls")

#define COUNT(items) int(sizeof(items) / sizeof(items[0]))

// Laid out by hand, an item per line as resource scripts have them.
// clang-format off
// About (103): sized to the full screen when it opens.
static constexpr DLGITEMTEMPLATEW AboutItems[] = {
    {u"STATIC", u"Zeb: stock quotes and portfolio\nVersion 1.0\nTandleworks", -1, STATIC_STYLE, 0, 4, 8, 152, 24},
};
CHECK_LAYOUT(AboutItems, 160, 160);
const DLGTEMPLATEW AboutDialogTemplate = {
    DIALOG_STYLE, 0, 0, 0, 160, 160, u"About", u"System", 8, AboutItems, COUNT(AboutItems)};

// Quote Options (104): the checkboxes in two columns. Neither button is the
// default: Enter on a box is IDOK, which the dialog leaves alone.
static constexpr DLGITEMTEMPLATEW QuoteOptionsItems[] = {
    {u"STATIC", u"Select the columns to display:", -1, STATIC_STYLE, 0, 4, 0, 152, 8},
    {u"BUTTON", u"Exchange", IDC_Q_EXCHANGE, CHECK_STYLE, 0, 4, 8, 72, 8},
    {u"BUTTON", u"Last Price", IDC_Q_LASTPRICE, CHECK_STYLE, 0, 4, 16, 72, 8},
    {u"BUTTON", u"Change", IDC_Q_CHANGE, CHECK_STYLE, 0, 4, 24, 72, 8},
    {u"BUTTON", u"Pct Change", IDC_Q_PCTCHANGE, CHECK_STYLE, 0, 4, 32, 72, 8},
    {u"BUTTON", u"Volume", IDC_Q_VOLUME, CHECK_STYLE, 0, 4, 40, 72, 8},
    {u"BUTTON", u"Prev Close", IDC_Q_PREVCLOSE, CHECK_STYLE, 0, 4, 48, 72, 8},
    {u"BUTTON", u"EPS", IDC_Q_EPS, CHECK_STYLE, 0, 4, 56, 72, 8},
    {u"BUTTON", u"P/E Ratio", IDC_Q_PER, CHECK_STYLE, 0, 4, 64, 72, 8},
    {u"BUTTON", u"Last Trd Dt", IDC_Q_LASTTRDDATE, CHECK_STYLE, 0, 4, 72, 72, 8},
    {u"BUTTON", u"High Price", IDC_Q_HIGHPRICE, CHECK_STYLE, 0, 84, 8, 72, 8},
    {u"BUTTON", u"Low Price", IDC_Q_LOWPRICE, CHECK_STYLE, 0, 84, 16, 72, 8},
    {u"BUTTON", u"Year High", IDC_Q_YEARHIGH, CHECK_STYLE, 0, 84, 24, 72, 8},
    {u"BUTTON", u"Year Low", IDC_Q_YEARLOW, CHECK_STYLE, 0, 84, 32, 72, 8},
    {u"BUTTON", u"Name", IDC_Q_CONAME, CHECK_STYLE, 0, 84, 40, 72, 8},
    {u"BUTTON", u"Shares Out", IDC_Q_SHARESOUT, CHECK_STYLE, 0, 84, 48, 72, 8},
    {u"BUTTON", u"Market Cap", IDC_Q_MARKETCAP, CHECK_STYLE, 0, 84, 56, 72, 8},
    {u"BUTTON", u"Last Trd Time", IDC_Q_LASTTRDTIME, CHECK_STYLE, 0, 84, 64, 72, 8},
    {u"BUTTON", u"&Apply", IDC_APPLY, BUTTON_STYLE, 0, 20, 88, 52, 8},
    {u"BUTTON", u"&Cancel", IDC_CANCEL, BUTTON_STYLE, 0, 88, 88, 52, 8},
};
CHECK_LAYOUT(QuoteOptionsItems, 160, 104);
static_assert(ChecksColumns(QuoteOptionsItems, QuoteColumns, QUOTE_COLUMNS), "one box per optional quote column");
const DLGTEMPLATEW QuoteOptionsDialogTemplate = {
    DIALOG_STYLE, 0, 0, 0, 160, 104, u"Quote Options", u"System", 8, QuoteOptionsItems, COUNT(QuoteOptionsItems)};

// Insert Stock (110): one field a line, its label beside it.
static constexpr DLGITEMTEMPLATEW InsertStockItems[] = {
    {u"STATIC", u"Symbol:", -1, STATIC_STYLE, 0, 4, 0, 52, 8},
    {u"EDIT", u"", IDC_SYMBOL, EDIT_STYLE | ES_UPPERCASE, 0, 60, 0, 48, 8},
    {u"STATIC", u"Ex:", -1, STATIC_STYLE, 0, 4, 16, 52, 8},
    {u"COMBOBOX", u"", IDC_EXCHANGE, LIST_STYLE, 0, 60, 16, 96, 8},
    {u"STATIC", u"# Shares:", -1, STATIC_STYLE, 0, 4, 32, 52, 8},
    {u"EDIT", u"", IDC_NBRSHARES, EDIT_STYLE | ES_NUMBER, 0, 60, 32, 48, 8},
    {u"STATIC", u"Purch Price:", -1, STATIC_STYLE, 0, 4, 48, 52, 8},
    {u"EDIT", u"", IDC_PRICEPERSHARE, EDIT_STYLE, 0, 60, 48, 48, 8},
    {u"STATIC", u"Commission:", -1, STATIC_STYLE, 0, 4, 64, 52, 8},
    {u"EDIT", u"", IDC_COMMISSION, EDIT_STYLE, 0, 60, 64, 48, 8},
    {u"STATIC", u"Trans Date:", -1, STATIC_STYLE, 0, 4, 80, 52, 8},
    {DATETIMEPICK_CLASSW, u"", IDC_TXDATE, WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_SHORTDATEFORMAT | DTS_RIGHTALIGN, 0,
     60, 80, 60, 8},
    {u"STATIC", u"Account:", -1, STATIC_STYLE, 0, 4, 96, 52, 8},
    {u"COMBOBOX", u"", IDC_ACCOUNT, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL,
     0, 60, 96, 60, 8},
    {u"STATIC", u"Last Price", -1, STATIC_STYLE, 0, 4, 112, 52, 8},
    {u"EDIT", u"", IDC_LASTPRICE, EDIT_STYLE, 0, 60, 112, 48, 8},
    {u"BUTTON", u"OK", IDOK, DEFBUTTON_STYLE, 0, 20, 136, 52, 8},
    {u"BUTTON", u"Cancel", IDCANCEL, BUTTON_STYLE, 0, 88, 136, 52, 8},
};
CHECK_LAYOUT(InsertStockItems, 160, 152);
const DLGTEMPLATEW InsertStockDialogTemplate = {
    DIALOG_STYLE, 0, 0, 0, 160, 152, u"Insert Stock", u"System", 8, InsertStockItems, COUNT(InsertStockItems)};

// Internet Refresh (111): the up-down follows its edit, which it takes as
// its buddy.
static constexpr DLGITEMTEMPLATEW RefreshItems[] = {
    {u"EDIT", u"", IDC_REFRESH_MINUTES, EDIT_STYLE | ES_NUMBER | ES_RIGHT, 0, 60, 8, 20, 8},
    {UPDOWN_CLASSW, u"", IDC_REFRESH_SPIN,
     WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_NOTHOUSANDS | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 80, 8,
     8, 8},
    {u"BUTTON", u"&Apply", IDC_APPLY, DEFBUTTON_STYLE, 0, 20, 32, 52, 8},
    {u"BUTTON", u"&Cancel", IDC_CANCEL, BUTTON_STYLE, 0, 88, 32, 52, 8},
    {u"STATIC", u"minutes", -1, STATIC_STYLE, 0, 92, 8, 32, 8},
    {u"STATIC", u"Refresh every", -1, STATIC_STYLE, 0, 4, 8, 52, 8},
};
CHECK_LAYOUT(RefreshItems, 160, 48);
const DLGTEMPLATEW RefreshDialogTemplate = {
    DIALOG_STYLE, 0, 0, 0, 160, 48, u"Internet Refresh ", u"System", 8, RefreshItems, COUNT(RefreshItems)};

// Internet Data Log (117): one list filling the dialog.
static constexpr DLGITEMTEMPLATEW DataLogItems[] = {
    {WC_LISTVIEWW, u"", IDC_DATALOG_LIST, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LVS_REPORT, 0, 0, 0, 160, 160},
};
CHECK_LAYOUT(DataLogItems, 160, 160);
const DLGTEMPLATEW DataLogDialogTemplate = {
    DIALOG_STYLE, 0, 0, 0, 160, 160, u"Internet Data Log", u"System", 8, DataLogItems, COUNT(DataLogItems)};

// Portfolio Options (119): the checkboxes in two columns; as in Quote
// Options, neither button is the default.
static constexpr DLGITEMTEMPLATEW PortfolioOptionsItems[] = {
    {u"STATIC", u"Select the columns to display:", -1, STATIC_STYLE, 0, 4, 0, 152, 8},
    {u"BUTTON", u"Account", IDC_P_ACCOUNT, CHECK_STYLE, 0, 4, 8, 72, 8},
    {u"BUTTON", u"Last Price", IDC_P_LASTPRICE, CHECK_STYLE, 0, 4, 16, 72, 8},
    {u"BUTTON", u"Change", IDC_P_CHANGE, CHECK_STYLE, 0, 4, 24, 72, 8},
    {u"BUTTON", u"Nbr of Shares", IDC_P_NBRSHARES, CHECK_STYLE, 0, 4, 32, 72, 8},
    {u"BUTTON", u"Price/Share", IDC_P_PRICEPERSHARE, CHECK_STYLE, 0, 4, 40, 72, 8},
    {u"BUTTON", u"Commission", IDC_P_COMMISSION, CHECK_STYLE, 0, 4, 48, 72, 8},
    {u"BUTTON", u"Total Cost", IDC_P_TOTALCOST, CHECK_STYLE, 0, 84, 8, 72, 8},
    {u"BUTTON", u"Current Value", IDC_P_CURRENTVALUE, CHECK_STYLE, 0, 84, 16, 72, 8},
    {u"BUTTON", u"Pct Return", IDC_P_PCTRETURN, CHECK_STYLE, 0, 84, 24, 72, 8},
    {u"BUTTON", u"Tx Date", IDC_P_TXDATE, CHECK_STYLE, 0, 84, 32, 72, 8},
    {u"BUTTON", u"Gain/Loss", IDC_P_GAINLOSS, CHECK_STYLE, 0, 84, 40, 72, 8},
    {u"BUTTON", u"&Apply", IDC_APPLY, BUTTON_STYLE, 0, 20, 64, 52, 8},
    {u"BUTTON", u"&Cancel", IDC_CANCEL, BUTTON_STYLE, 0, 88, 64, 52, 8},
};
CHECK_LAYOUT(PortfolioOptionsItems, 160, 80);
static_assert(ChecksColumns(PortfolioOptionsItems, PortfolioColumns, PORTFOLIO_COLUMNS),
              "one box per optional portfolio column");
const DLGTEMPLATEW PortfolioOptionsDialogTemplate = {DIALOG_STYLE, 0, 0, 0, 160, 80, u"Portfolio Options", u"System", 8,
                                                     PortfolioOptionsItems, COUNT(PortfolioOptionsItems)};

// Set Proxy Server (132).
static constexpr DLGITEMTEMPLATEW ProxyItems[] = {
    {u"BUTTON", u"Use Proxy Server", IDC_PROXY_USE, CHECK_STYLE, 0, 4, 0, 100, 8},
    {u"STATIC", u"Proxy Server Name:", -1, STATIC_STYLE, 0, 4, 16, 100, 8},
    {u"STATIC", u"(do not enter HTTP://)", -1, STATIC_STYLE, 0, 4, 24, 100, 8},
    {u"EDIT", u"", IDC_PROXY_SERVER, EDIT_STYLE, 0, 4, 32, 152, 8},
    {u"STATIC", u"Port:", -1, STATIC_STYLE, 0, 4, 48, 24, 8},
    {u"EDIT", u"", IDC_PROXY_PORT, EDIT_STYLE | ES_NUMBER, 0, 32, 48, 24, 8},
    {u"BUTTON", u"&Apply", IDC_APPLY, DEFBUTTON_STYLE, 0, 20, 64, 52, 8},
    {u"BUTTON", u"&Cancel", IDC_CANCEL, BUTTON_STYLE, 0, 88, 64, 52, 8},
};
CHECK_LAYOUT(ProxyItems, 160, 80);
const DLGTEMPLATEW ProxyDialogTemplate = {
    DIALOG_STYLE, 0, 0, 0, 160, 80, u"Set Proxy Server", u"System", 8, ProxyItems, COUNT(ProxyItems)};

// Speed Insert (133).
static constexpr DLGITEMTEMPLATEW SpeedInsertItems[] = {
    {u"EDIT", u"", IDC_SPEED_SYMBOLS, EDIT_STYLE | ES_UPPERCASE, 0, 4, 40, 152, 8},
    {u"COMBOBOX", u"", IDC_SPEED_EXCHANGE, LIST_STYLE, 0, 32, 56, 96, 8},
    {u"BUTTON", u"OK", IDOK, DEFBUTTON_STYLE, 0, 20, 72, 52, 8},
    {u"BUTTON", u"Cancel", IDCANCEL, BUTTON_STYLE, 0, 88, 72, 52, 8},
    {u"STATIC", u"Exch:", -1, STATIC_STYLE, 0, 4, 56, 24, 8},
    {u"STATIC",
     u"Select Exchange and enter a comma separated list of symbols for that exchange e.g.MSFT,GOOG,YHOO,EBAY", -1,
     STATIC_STYLE, 0, 4, 0, 152, 32},
};
CHECK_LAYOUT(SpeedInsertItems, 160, 88);
const DLGTEMPLATEW SpeedInsertDialogTemplate = {
    DIALOG_STYLE, 0, 0, 0, 160, 88, u"Speed Insert", u"System", 8, SpeedInsertItems, COUNT(SpeedInsertItems)};
// clang-format on
