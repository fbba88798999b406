// The 50 exchanges a symbol can belong to: each one's display name, its
// suffix on the quote service and the one-character code the records store.
#pragma once

#include "winapi.h"

#define EXCHANGE_COUNT 50

struct ExchangeEntry {
    WCHAR Name[20];
    WCHAR Suffix[4];
    WCHAR Code[2];
};

extern const ExchangeEntry ExchangeTable[EXCHANGE_COUNT];

void SuffixToCode(LPCWSTR suffix, LPWSTR code);
void CodeToSuffix(LPWSTR suffix, LPCWSTR code);
