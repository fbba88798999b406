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
// Writes one proxy value ("Proxy", "Port" or "UseProxy") as text; 1 when
// it was stored.
int WriteProxyValue(LPCWSTR valueName, LPCWSTR text);
// A start that finds no settings key is the device's first.
BOOL IsFirstStart();
