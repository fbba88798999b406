// The internet data log: a ring of the downloads of this run and the
// dialog that lists them.
#include "common/list_columns.h"
#include "common/views.h"
#include "exchanges/resource.h"
#include "retrieval/datalog.h"
#include "watchlist/title.h"
#include "watchlist/quotes.h"

DataLogRecord DataLog;

// The columns of the log's list: the time stamp of the download, the bytes
// it read and its status.
static constexpr FixedColumn DataLogColumns[] = {
    {u"Date/Time", 120, LVCFMT_LEFT},
    {u"Bytes", 60, LVCFMT_RIGHT},
    {u"Status", 80, LVCFMT_LEFT},
};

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
        InsertFixedColumns(list, DataLogColumns, int(sizeof(DataLogColumns) / sizeof(DataLogColumns[0])));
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
