// The internet data log: a ring of the downloads of this run, the dialog
// that lists them, and the time stamping of a refresh or a quote-list fill
// with the navigation-bar title that shows it and the number of watch-list
// rows.
#include "app/views.h"
#include "resources/resource.h"
#include "retrieval/retrieval.h"
#include "watchlist/quotes.h"

DataLogRecord DataLog;

// Hour and minute, the minute always with two digits.
static void FormatShortTime(const SYSTEMTIME* localTime, LPWSTR text)
{
    WCHAR hour[12];
    WCHAR minute[12];
    _itow(localTime->wHour, hour, 10);
    _itow(localTime->wMinute, minute, 10);
    wcscpy(text, hour);
    wcscat(text, u":");
    if (localTime->wMinute < 10)
        wcscat(text, u"0");
    wcscat(text, minute);
}

void FormatTimeAndTitle(const SYSTEMTIME* localTime, LPWSTR timeText)
{
    WCHAR month[12];
    WCHAR day[12];
    WCHAR year[12];
    WCHAR shortTime[28];
    _itow(localTime->wMonth, month, 10);
    _itow(localTime->wDay, day, 10);
    _itow(localTime->wYear, year, 10);
    FormatShortTime(localTime, shortTime);
    wsprintfW(timeText, u"%s/%s/%s - %s", month, day, year, shortTime);

    WCHAR title[64];
    wsprintfW(title, u"ZEB- %1s(%2d)", shortTime, QuoteRowCount);
    SHSetNavBarText(MainWindow, title);
}

void LogDownload(LONG byteTotal)
{
    int slot = DataLog.NewestSlot + 1;
    if (slot > DATALOG_SLOTS)
        slot = 1;
    SYSTEMTIME now;
    GetLocalTime(&now);
    DataLogEntry* entry = &DataLog.Entries[slot - 1];
    FormatTimeAndTitle(&now, entry->TimeText);
    entry->Bytes = byteTotal;
    entry->Status = 1;
    DataLog.NewestSlot = slot;
}

// Rows in slot order: after a wrap the entries of the current pass come
// first, the older ones of the previous pass after them.
static void FillDataLogList(HWND list)
{
    for (int slot = 1; slot <= DATALOG_SLOTS && DataLog.Entries[slot - 1].TimeText[0] != 0; slot++) {
        const DataLogEntry* entry = &DataLog.Entries[slot - 1];
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = slot - 1;
        item.iSubItem = 0;
        item.pszText = (LPWSTR)entry->TimeText;
        SendMessageW(list, LVM_INSERTITEMW, 0, (LPARAM)&item);

        WCHAR bytes[16];
        wsprintfW(bytes, u"%1d", entry->Bytes);
        SetListCell(list, slot - 1, 1, bytes);
        SetListCell(list, slot - 1, 2, entry->Status != 0 ? u"OK" : u"Data Error");
    }
}

BOOL DataLogDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        HWND list = GetDlgItem(dialog, IDC_DATALOG_LIST);
        InsertListColumn(list, 0, u"Date/Time", 120, LVCFMT_LEFT);
        InsertListColumn(list, 1, u"Bytes", 60, LVCFMT_RIGHT);
        InsertListColumn(list, 2, u"Status", 80, LVCFMT_LEFT);
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
        FillDataLogList(list);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}
