// The resource table the device's resource calls look up: strings, icons,
// the accelerators, menu 102 with its menu-bar description, the row context
// menu 116 and the dialog templates.
#include "exchanges/resource.h"

// Icons are one character cell each: a glyph for a Unicode terminal and an
// ASCII stand-in.
static const ICONTEMPLATE AppIcon = {"\u25C6", "Z", RGB(0, 0, 160)};
static const ICONTEMPLATE TrendUpIcon = {"\u25B2", "^", RGB(0, 160, 0)};
static const ICONTEMPLATE TrendFlatIcon = {"\u25AC", "=", RGB(0, 0, 200)};
static const ICONTEMPLATE TrendDownIcon = {"\u25BC", "v", RGB(200, 0, 0)};

// With FVIRTKEY the letter is a virtual key code, which for a letter key is its capital: a small
// 'a' would name a different key. Ctrl+A sends the same id as About in the Help menu, while
// IDM_CLOSE is in none of the menus below.
static const ACCEL AcceleratorEntries[] = {
    {FVIRTKEY | FCONTROL, 'A', IDM_ABOUT},
    {FVIRTKEY | FCONTROL, 'Q', IDM_CLOSE},
};
static const ACCELTABLE Accelerators = {AcceleratorEntries,
                                        int(sizeof(AcceleratorEntries) / sizeof(AcceleratorEntries[0]))};

// Needs the array itself; given a pointer it would divide the pointer's size and yield a wrong
// count.
#define COUNT(items) int(sizeof(items) / sizeof(items[0]))
// Laid out by hand: the formatter reads a braced initialiser in a macro as a block.
// clang-format off
#define SEPARATOR {nullptr, 0, MF_SEPARATOR, nullptr, 0}
// clang-format on

static const MENUITEMTEMPLATEW ViewItems[] = {
    {u"Account Summary", IDM_VIEW_SUMMARY, MF_STRING, nullptr, 0},
    {u"Portfolio", IDM_VIEW_PORTFOLIO, MF_STRING, nullptr, 0},
    {u"Quotes", IDM_VIEW_QUOTES, MF_STRING | MF_CHECKED, nullptr, 0},
};
// A separator takes a position and is counted like a command: Settings is 0, the separator 1 and
// Refresh Now 2, so COUNT gives 3.
static const MENUITEMTEMPLATEW RefreshItems[] = {
    {u"Settings", IDM_REFRESH_SETTINGS, MF_STRING, nullptr, 0},
    SEPARATOR,
    {u"Refresh Now", IDM_REFRESH_NOW, MF_STRING, nullptr, 0},
};
// Ten commands and four separators make 14 entries. The "&" marks the letter that picks an item
// from the keyboard.
static const MENUITEMTEMPLATEW ToolsItems[] = {
    {u"&Portfolio Options", IDM_PORTFOLIO_OPTIONS, MF_STRING, nullptr, 0},
    {u"&Quote Options", IDM_QUOTE_OPTIONS, MF_STRING, nullptr, 0},
    SEPARATOR,
    {u"Speed Insert", IDM_SPEED_INSERT, MF_STRING, nullptr, 0},
    {u"Insert", IDM_INSERT, MF_STRING, nullptr, 0},
    {u"Edit", IDM_EDIT, MF_STRING, nullptr, 0},
    SEPARATOR,
    {u"Use Proxy Server", IDM_USE_PROXY, MF_STRING, nullptr, 0},
    SEPARATOR,
    {u"Symbol Lookup", IDM_SYMBOL_LOOKUP, MF_STRING, nullptr, 0},
    SEPARATOR,
    {u"News Headlines", IDM_NEWS, MF_STRING, nullptr, 0},
    {u"Chart", IDM_CHART, MF_STRING, nullptr, 0},
    {u"Market Summary", IDM_MARKET, MF_STRING, nullptr, 0},
};
static const MENUITEMTEMPLATEW HelpItems[] = {
    {u"ZEB Help", IDM_HELP, MF_STRING, nullptr, 0},
    {u"Tandleworks on the web", IDM_MAKER_PAGE, MF_STRING, nullptr, 0},
    SEPARATOR,
    {u"About", IDM_ABOUT, MF_STRING, nullptr, 0},
};

// "Log" is a plain button of the bar; its empty popup only keeps "Help" at
// position 4, where the bar's description looks for it.
static const MENUITEMTEMPLATEW MenuBarPopups[] = {
    {u"View", 0, MF_POPUP, ViewItems, COUNT(ViewItems)},
    {u"Refresh", 0, MF_POPUP, RefreshItems, COUNT(RefreshItems)},
    {u"Tools", 0, MF_POPUP, ToolsItems, COUNT(ToolsItems)},
    {u"Log", 0, MF_POPUP, nullptr, 0},
    {u"Help", 0, MF_POPUP, HelpItems, COUNT(HelpItems)},
};
// The popups all have id 0, so they can be told apart only by position: View 0, Refresh 1, Tools
// 2, Log 3, Help 4.
static const MENUTEMPLATEW MenuBarMenu = {MenuBarPopups, COUNT(MenuBarPopups)};

// The last number of a button is the position of its popup in MenuBarPopups, so reordering either
// array means changing the other. Log has -1 because it opens no popup and sends IDM_LOG itself.
// The IDS_ ids are the labels, found as RT_STRING rows in Entries.
static const SHMENUBARBUTTON MenuBarButtons[] = {
    {IDM_VIEW_BUTTON, IDS_VIEW, TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE, 0},
    {IDM_REFRESH_BUTTON, IDS_REFRESH, TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE, 1},
    {IDM_TOOLS_BUTTON, IDS_TOOLS, TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE, 2},
    {IDM_LOG, IDS_LOG, TBSTYLE_BUTTON | TBSTYLE_AUTOSIZE, -1},
    {IDM_HELP_BUTTON, IDS_HELP, TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE, 4},
};
// IDR_MENUBAR here is the id under which Entries lists MenuBarMenu, and so ties the buttons to
// their popups.
static const SHMENUBARTEMPLATE MenuBarDescription = {IDR_MENUBAR, MenuBarButtons, COUNT(MenuBarButtons)};

// Apart from Delete, these commands have ids of their own, distinct in name from those of the same
// items under Tools, so a change to what one does must reach the handling of both.
static const MENUITEMTEMPLATEW ContextItems[] = {
    {u"Speed Insert", IDM_CONTEXT_SPEED_INSERT, MF_STRING, nullptr, 0},
    {u"Insert", IDM_CONTEXT_INSERT, MF_STRING, nullptr, 0},
    {u"Delete", IDM_DELETE, MF_STRING, nullptr, 0},
    {u"Edit", IDM_CONTEXT_EDIT, MF_STRING, nullptr, 0},
    SEPARATOR,
    {u"News Headlines", IDM_CONTEXT_NEWS, MF_STRING, nullptr, 0},
    {u"Chart", IDM_CONTEXT_CHART, MF_STRING, nullptr, 0},
    {u"Market Summary", IDM_CONTEXT_MARKET, MF_STRING, nullptr, 0},
};
// A context menu is kept in the usual Windows form, a bar with a single popup at position 0; it is
// that popup which is shown, not the bar with its "Row" title.
static const MENUITEMTEMPLATEW ContextPopups[] = {
    {u"Row", 0, MF_POPUP, ContextItems, COUNT(ContextItems)},
};
// The count is 1, for the popup; its eight entries are counted in the popup's own row.
static const MENUTEMPLATEW ContextMenu = {ContextPopups, COUNT(ContextPopups)};

// A row is found by type and id together, which lets IDR_MENUBAR stand twice, as the menu and as
// the bar's description. The last member accepts strings and structures alike, so the compiler
// does not notice a pointer that fails to match its type: an RT_DIALOG row must point to a
// DLGTEMPLATEW, an RT_GROUP_ICON row to an ICONTEMPLATE. A new dialog needs its row here to be
// found.
static const RESOURCEENTRY Entries[] = {
    {RT_STRING, IDS_APP_TITLE, u"Zeb"},
    {RT_STRING, IDS_APP_CLASS, u"ZEB"},
    {RT_STRING, IDS_VIEW, u"View"},
    {RT_STRING, IDS_REFRESH, u"Refresh"},
    {RT_STRING, IDS_TOOLS, u"Tools"},
    {RT_STRING, IDS_LOG, u"Log"},
    {RT_STRING, IDS_HELP, u"Help"},
    {RT_GROUP_ICON, IDI_ZEB, &AppIcon},
    {RT_GROUP_ICON, IDI_TRENDUP, &TrendUpIcon},
    {RT_GROUP_ICON, IDI_TRENDFLAT, &TrendFlatIcon},
    {RT_GROUP_ICON, IDI_TRENDDOWN, &TrendDownIcon},
    {RT_ACCELERATOR, IDA_ZEB, &Accelerators},
    {RT_MENU, IDR_MENUBAR, &MenuBarMenu},
    {RT_SHMENUBAR, IDR_MENUBAR, &MenuBarDescription},
    {RT_MENU, IDM_CONTEXT, &ContextMenu},
    {RT_DIALOG, IDD_ABOUT, &AboutDialogTemplate},
    {RT_DIALOG, IDD_QUOTE_OPTIONS, &QuoteOptionsDialogTemplate},
    {RT_DIALOG, IDD_INSERT_STOCK, &InsertStockDialogTemplate},
    {RT_DIALOG, IDD_REFRESH, &RefreshDialogTemplate},
    {RT_DIALOG, IDD_DATALOG, &DataLogDialogTemplate},
    {RT_DIALOG, IDD_PORTFOLIO_OPTIONS, &PortfolioOptionsDialogTemplate},
    {RT_DIALOG, IDD_PROXY, &ProxyDialogTemplate},
    {RT_DIALOG, IDD_SPEED_INSERT, &SpeedInsertDialogTemplate},
};

// The one object here not declared static: all the others are reached through it. The table stores
// pointers, so what it lists must last as long as the program, as these constants do.
const RESOURCEMODULE AppResources = {Entries, COUNT(Entries)};
