// Quote retrieval: the exchange table, the request builder, the download,
// the answer parser, the refresh and proxy dialogs and the data log.
#pragma once

#include "winapi.h"

// The program's own host names. The device's network map points them at
// the quote service, so the names need not resolve anywhere else.
#define QuoteServerHost u"quotes.zeb.test"
#define PortalHost u"portal.zeb.test"
#define MakerHost u"www.tandleworks.zeb.test"

#define EXCHANGE_COUNT 50
#define QuoteBatchSize 50

struct ExchangeEntry {
    WCHAR Name[20];
    WCHAR Suffix[4];
    WCHAR Code[2];
};

extern const ExchangeEntry ExchangeTable[EXCHANGE_COUNT];

void SuffixToCode(LPCWSTR suffix, LPWSTR code);
void CodeToSuffix(LPWSTR suffix, LPCWSTR code);

// Request builder: writes the request target of the batch that starts at
// startIndex and returns where the next batch starts (200: none).
int BuildQuoteRequest(LPWSTR request, int startIndex);

// Answer parser.
extern BOOL QuoteRowMatched;
void ParseAnswer(const char* answer, DWORD byteCount);
void ParseQuoteLine(LPCWSTR quoteLine);

// Download.
int RefreshQuotes();

// Data log.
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
void FormatTimeAndTitle(const SYSTEMTIME* localTime, LPWSTR timeText);
BOOL DataLogDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Refresh timer and proxy.
#define REFRESH_TIMER_ID 1324
BOOL RefreshSettingsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ProxyDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
