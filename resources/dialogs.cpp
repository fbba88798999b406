// Dialog templates. Positions are in dialog units (a character cell is 4
// across and 8 down). The two options dialogs are made from their views'
// column tables, beside them.
#include "common/dialog_layout.h"
#include "exchanges/resource.h"

// Describes six dialogs as constant data, each in the same three steps: an array of items, a
// CHECK_LAYOUT of that array against the dialog's size, and a template pointing at the array. The
// arrays stay private to their dialogs, while resources.cpp lists the templates by dialog id. An
// item gives its class, text, id and styles, then x, y, width and height. The order of an array is
// the tab order, and the coordinates alone decide where an item stands. COUNT takes the number of
// items from the array, so an added item needs no count changed.
#define COUNT(items) int(sizeof(items) / sizeof(items[0]))

// Laid out by hand, an item per line as resource scripts have them.
// clang-format off
// About (103): sized to the full screen when it opens.
static constexpr DLGITEMTEMPLATEW AboutItems[] = {
    {u"STATIC", u"Zeb: stock quotes and portfolio\nVersion 1.0\nTandleworks", -1, STATIC_STYLE, 0, 4, 8, 152, 24},
};
// The size is written here and again in the template, so a change has to go into both. At 4 by 8
// units a cell, 160 by 160 is 40 columns by 20 rows; the text's height of 24 gives its three lines
// a row each.
CHECK_LAYOUT(AboutItems, 160, 160);
const DLGTEMPLATEW AboutDialogTemplate = {
    DIALOG_STYLE, 0, 0, 0, 160, 160, u"About", u"System", 8, AboutItems, COUNT(AboutItems)};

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
// Labels run from 4 to 56 and fields start at 60, which leaves one blank column between them. Rows
// are 16 apart, a text row and an empty one; the buttons end at 136 + 8 = 144, one row above the
// bottom.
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
// UDS_AUTOBUDDY takes the window created just before the up-down, so an item put between the two
// would become the buddy instead. The edit ends at 60 + 20 = 80, where the up-down starts.
CHECK_LAYOUT(RefreshItems, 160, 48);
// The buttons send IDC_APPLY and IDC_CANCEL, not IDOK and IDCANCEL, so the dialog's procedure must
// look for these ids.
const DLGTEMPLATEW RefreshDialogTemplate = {
    DIALOG_STYLE, 0, 0, 0, 160, 48, u"Internet Refresh ", u"System", 8, RefreshItems, COUNT(RefreshItems)};

// Internet Data Log (117): one list filling the dialog.
static constexpr DLGITEMTEMPLATEW DataLogItems[] = {
    {WC_LISTVIEWW, u"", IDC_DATALOG_LIST, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LVS_REPORT, 0, 0, 0, 160, 160},
};
// The list repeats the dialog's size, so resizing means changing the item, this check and the
// template. Its columns are not described here: DataLogDialog inserts them at WM_INITDIALOG, and
// LVS_REPORT is what shows them.
CHECK_LAYOUT(DataLogItems, 160, 160);
// No item here sends IDCANCEL, the command on which DataLogDialog closes; it has to come from the
// window's own close or Esc.
const DLGTEMPLATEW DataLogDialogTemplate = {
    DIALOG_STYLE, 0, 0, 0, 160, 160, u"Internet Data Log", u"System", 8, DataLogItems, COUNT(DataLogItems)};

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
// The instructions are 152 / 4 = 38 characters wide and wrap at words into three lines, within the
// four that a height of 32 allows. A longer text must still end above the edit at 40.
CHECK_LAYOUT(SpeedInsertItems, 160, 88);
// The symbols edit leads the array although the instructions stand above it, so it comes first in
// the tab order.
const DLGTEMPLATEW SpeedInsertDialogTemplate = {
    DIALOG_STYLE, 0, 0, 0, 160, 88, u"Speed Insert", u"System", 8, SpeedInsertItems, COUNT(SpeedInsertItems)};
// clang-format on
