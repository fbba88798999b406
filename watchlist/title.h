// The time stamp of a refresh or a quote-list fill ("M/D/YYYY - H:MM") and
// the navigation-bar title it sets: the time and the watch-list row count.
#pragma once

#include "winapi.h"

void FormatTimeAndTitle(const SYSTEMTIME* localTime, LPWSTR timeText);
