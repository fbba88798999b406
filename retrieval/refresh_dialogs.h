// The refresh timer's settings dialog and the proxy dialog.
#pragma once

#include "winapi.h"

#define REFRESH_TIMER_ID 1324
BOOL RefreshSettingsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ProxyDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
