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
