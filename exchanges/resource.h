// Resource numbers: strings, icons, menus, the menu bar, accelerators and
// dialogs, the command ids of the menus and the control ids of the dialogs.
#pragma once

#include "winapi.h"

// Strings.
#define IDS_APP_TITLE 1
#define IDS_APP_CLASS 3
#define IDS_TOOLS 104
#define IDS_LOG 40027
#define IDS_HELP 40012
#define IDS_VIEW 40036
#define IDS_REFRESH 40039

// Icons.
#define IDI_ZEB 101
#define IDI_TRENDUP 126
#define IDI_TRENDFLAT 127
#define IDI_TRENDDOWN 128

// Accelerators, menus and the menu bar.
#define IDA_ZEB 3
#define IDR_MENUBAR 102
#define IDM_CONTEXT 116

// Dialogs.
#define IDD_ABOUT 103
#define IDD_QUOTE_OPTIONS 104
#define IDD_INSERT_STOCK 110
#define IDD_REFRESH 111
#define IDD_DATALOG 117
#define IDD_PORTFOLIO_OPTIONS 119
#define IDD_PROXY 132
#define IDD_SPEED_INSERT 133

// Commands: the menu-bar buttons.
#define IDM_TOOLS_BUTTON 40001
#define IDM_HELP_BUTTON 40010
#define IDM_REFRESH_BUTTON 40023
#define IDM_LOG 40025
#define IDM_VIEW_BUTTON 40034

// Commands: menu and context-menu items.
#define IDM_CLOSE 1
#define IDM_ABOUT 40003
#define IDM_REFRESH_NOW 40005
#define IDM_QUOTE_OPTIONS 40006
#define IDM_DELETE 40018
#define IDM_CONTEXT_INSERT 40020
#define IDM_REFRESH_SETTINGS 40024
#define IDM_VIEW_QUOTES 40028
#define IDM_VIEW_PORTFOLIO 40029
#define IDM_PORTFOLIO_OPTIONS 40040
#define IDM_CONTEXT_CHART 40041
#define IDM_HELP 40042
#define IDM_CONTEXT_EDIT 40043
#define IDM_MAKER_PAGE 40044
#define IDM_VIEW_SUMMARY 40045
#define IDM_INSERT 40047
#define IDM_EDIT 40049
#define IDM_CONTEXT_NEWS 40051
#define IDM_USE_PROXY 40052
#define IDM_CONTEXT_MARKET 40055
#define IDM_SYMBOL_LOOKUP 40057
#define IDM_NEWS 40058
#define IDM_CHART 40059
#define IDM_MARKET 40060
#define IDM_SPEED_INSERT 40062
#define IDM_CONTEXT_SPEED_INSERT 40063

// Dialog buttons shared by the settings dialogs.
#define IDC_APPLY 1018
#define IDC_CANCEL 1019

// Quote Options (104) and Portfolio Options (119): their check boxes are
// in the views' column tables, which the two dialogs are made from.

// Insert Stock (110).
#define IDC_EXCHANGE 1001
#define IDC_LASTPRICE 1006
#define IDC_SYMBOL 1024
#define IDC_NBRSHARES 1029
#define IDC_PRICEPERSHARE 1030
#define IDC_COMMISSION 1031
#define IDC_TXDATE 1036
#define IDC_ACCOUNT 1060

// Internet Refresh (111).
#define IDC_REFRESH_MINUTES 1022
#define IDC_REFRESH_SPIN 1068

// Internet Data Log (117).
#define IDC_DATALOG_LIST 1042

// Set Proxy Server (132).
#define IDC_PROXY_PORT 1024
#define IDC_PROXY_SERVER 1074
#define IDC_PROXY_USE 1075

// Speed Insert (133).
#define IDC_SPEED_EXCHANGE 1001
#define IDC_SPEED_SYMBOLS 1080

// Dialog templates, as the resource table holds them.
extern const DLGTEMPLATEW AboutDialogTemplate;
extern const DLGTEMPLATEW QuoteOptionsDialogTemplate;
extern const DLGTEMPLATEW InsertStockDialogTemplate;
extern const DLGTEMPLATEW RefreshDialogTemplate;
extern const DLGTEMPLATEW DataLogDialogTemplate;
extern const DLGTEMPLATEW PortfolioOptionsDialogTemplate;
extern const DLGTEMPLATEW ProxyDialogTemplate;
extern const DLGTEMPLATEW SpeedInsertDialogTemplate;
