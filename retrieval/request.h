// The quote request builder.
#pragma once

#include "winapi.h"

#define QuoteBatchSize 50

// Writes the request target of the batch that starts at startIndex and
// returns where the next batch starts (200: none).
int BuildQuoteRequest(LPWSTR request, int startIndex);
// Whether a request built so asks for no symbol: the rows from its start
// on were all left out.
BOOL QuoteRequestIsEmpty(LPCWSTR request);
