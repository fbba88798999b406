// The settings store: one registry key whose REG_SZ values hold the column
// flags ("1" or "0") and the proxy server, port and switch; its absence
// marks a device's first start.
#include "settings/settings.h"

ProxySettingsRecord ProxySettings;

// A flag is the text and its terminator: 4 bytes.
#define FLAG_BYTES 4

int WriteSettingFlag(LPCWSTR valueName, int flag)
{
    HKEY key = NULL;
    DWORD disposition = 0;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, NULL, REG_OPTION_NON_VOLATILE, 0, NULL, &key, &disposition);
    LPCWSTR data = flag == 1 ? u"1" : u"0";
    RegSetValueExW(key, valueName, 0, REG_SZ, (const BYTE*)data, (DWORD)((wcslen(data) + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return 1;
}

int ReadSettingFlag(LPCWSTR valueName)
{
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, 0, &key) != ERROR_SUCCESS)
        return 0;
    BYTE data[FLAG_BYTES] = {0};
    DWORD size = FLAG_BYTES;
    DWORD type = 0;
    // Only "1" with its terminator is on; the type is not looked at.
    int result = 0;
    if (RegQueryValueExW(key, valueName, NULL, &type, data, &size) == ERROR_SUCCESS && size == FLAG_BYTES &&
        data[0] == 0x31)
        result = 1;
    RegCloseKey(key);
    return result;
}

// Queries one text value into a buffer of capacity bytes. A stored value
// need not end with its terminator, so the text is ended inside the buffer
// whatever came back.
static BOOL QueryText(HKEY key, LPCWSTR valueName, LPWSTR buffer, DWORD capacity)
{
    DWORD size = capacity;
    DWORD type = 0;
    if (RegQueryValueExW(key, valueName, NULL, &type, (BYTE*)buffer, &size) != ERROR_SUCCESS)
        return FALSE;
    DWORD units = capacity / sizeof(WCHAR);
    DWORD end = size / sizeof(WCHAR);
    buffer[end < units ? end : units - 1] = 0;
    return TRUE;
}

BOOL LoadProxySettings()
{
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, 0, &key) != ERROR_SUCCESS)
        return FALSE;
    // Each query has the capacity of what the proxy dialog stores: a host
    // name of up to 48 characters, a port, a flag. (A 70-byte read would
    // lose every saved name of 35 to 48 characters at the next start.)
    WCHAR server[49];
    WCHAR port[8];
    WCHAR useProxy[4];
    BOOL loaded = FALSE;
    if (QueryText(key, u"Proxy", server, sizeof(server))) {
        wcscpy(ProxySettings.Server, server);
        if (QueryText(key, u"Port", port, 16)) {
            wcscpy(ProxySettings.Port, port);
            if (QueryText(key, u"UseProxy", useProxy, 8)) {
                if (wcsncmp(useProxy, u"1", 1) == 0)
                    ProxySettings.UseProxy = TRUE;
                loaded = TRUE;
            }
        }
    }
    RegCloseKey(key);
    return loaded;
}

// Writes one proxy value as REG_SZ with its terminator, creating the
// settings key when it is missing. Returns 1 on success.
int WriteProxyValue(LPCWSTR valueName, LPCWSTR text)
{
    HKEY key = NULL;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, NULL, REG_OPTION_NON_VOLATILE, 0, NULL, &key,
                        &disposition) != ERROR_SUCCESS)
        return 0;
    LONG result =
        RegSetValueExW(key, valueName, 0, REG_SZ, (const BYTE*)text, (DWORD)((wcslen(text) + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? 1 : 0;
}

// The first start on a device is the one that finds no settings key: every
// start writes to the key (the portfolio defaults at the latest, since a
// first start has an empty portfolio), so only a device that never ran the
// system lacks it. A later start with an empty quote file, or one after the
// file was deleted, therefore seeds nothing.
BOOL IsFirstStart()
{
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, 0, &key) != ERROR_SUCCESS)
        return TRUE;
    RegCloseKey(key);
    return FALSE;
}
