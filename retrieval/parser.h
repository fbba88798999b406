// The quote answer parser: an answer's lines into the quote table.
#pragma once

#include "winapi.h"

extern BOOL QuoteRowMatched;
void ParseAnswer(const char* answer, DWORD byteCount);
void ParseQuoteLine(LPCWSTR quoteLine);
