// The internet data log: the last 98 downloads and the dialog that lists
// them.
#pragma once

#include "winapi.h"

struct DataLogEntry {
    WCHAR TimeText[28];
    LONG Bytes;
    DWORD Status;
};
#define DATALOG_SLOTS 98
// Slot n (1 to 98) is Entries[n - 1]; NewestSlot is the slot written last,
// 0 while the log is empty.
struct DataLogRecord {
    int NewestSlot;
    DataLogEntry Entries[DATALOG_SLOTS];
};
extern DataLogRecord DataLog;
void LogDownload(LONG byteTotal);
BOOL DataLogDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
