// The time stamp of a refresh or a quote-list fill, and the navigation-bar
// title that shows it with the number of watch-list rows.
#include "common/views.h"
#include "watchlist/quotes.h"
#include "watchlist/title.h"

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
