// The settings store: the registry key with the column flags and the proxy
// settings.
#pragma once

#include "winapi.h"

#define SettingsKey u"Software\\Tandleworks\\ZEB\\Settings"

struct ProxySettingsRecord {
    WCHAR Server[52];
    WCHAR Port[8];
    BOOL UseProxy;
};
extern ProxySettingsRecord ProxySettings;

int WriteSettingFlag(LPCWSTR valueName, int flag);
int ReadSettingFlag(LPCWSTR valueName);
BOOL LoadProxySettings();

// The defaults the system writes itself: every quote column on at the
// first start, every portfolio column on whenever the portfolio is empty.
void WriteQuoteColumnDefaults();
void WritePortfolioColumnDefaults();

// The switches of the optional columns, one per settings value of the same
// name. A view copies them from the store when it is built and reads only
// these afterwards, so it always matches the columns it was built with.
struct ColumnFlagsRecord {
    // Quote view.
    int Exchange;
    int LastPrice;
    int Change;
    int PctChange;
    int Volume;
    int PrevClose;
    int EPS;
    int LastTrdDate;
    int LastTrdTime;
    int PER;
    int MarketCap;
    int HighPrice;
    int LowPrice;
    int YearHigh;
    int YearLow;
    int SharesOut;
    int CoName;
    // Portfolio view.
    int Account;
    int PortLastPrice;
    int PortChange;
    int NbrShares;
    int PricePerShare;
    int Commission;
    int TxDate;
    int CurrentValue;
    int TotalCost;
    int GainLoss;
    int PctReturn;
};
extern ColumnFlagsRecord ColumnFlags;

// A checkbox of an options dialog and the settings value it mirrors.
struct ColumnOption {
    int Control;
    LPCWSTR SettingName;
};
// The body of an options dialog: the checkboxes show their settings values,
// and Apply writes them back.
BOOL ColumnOptionsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                         const ColumnOption* options, int count);
