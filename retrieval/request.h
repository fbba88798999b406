// The quote request builder.
#pragma once

#include "watchlist/quote_record.h"

#define QuoteBatchSize 50

// The request's fixed text around the symbols. The tail asks for the
// answered fields of a watch-list row in the answer's order, by their
// format tags.
#define QuoteRequestPrefix u"/d/quotes.csv?s=\""
#define QuoteRequestTailStart u"\"&d=t&f="

constexpr int QuoteRequestTailUnits()
{
    int units = sizeof(QuoteRequestTailStart) / sizeof(WCHAR);
    for (const QuoteRecordField& field : QuoteRecordFields)
        for (LPCWSTR tag = field.Tag; *tag != 0; tag++)
            units++;
    return units;
}

// The longest request, its terminator left out: 50 symbols of 9
// characters with suffixes of 3 and the commas between them.
constexpr int QuoteRequestMostUnits()
{
    return int(sizeof(QuoteRequestPrefix) / sizeof(WCHAR)) - 1 + QuoteBatchSize * (9 + 1 + 3) + QuoteBatchSize - 1 +
           QuoteRequestTailUnits() - 1;
}

// Writes the request target of the batch that starts at startIndex and
// returns where the next batch starts (200: none).
int BuildQuoteRequest(LPWSTR request, int startIndex);
// Whether a request built so asks for no symbol: the rows from its start
// on were all left out.
BOOL QuoteRequestIsEmpty(LPCWSTR request);
