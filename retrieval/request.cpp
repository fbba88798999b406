// The request builder: the path and query of one GET for a batch of at most
// QuoteBatchSize symbols of the watch list.
#include "retrieval/retrieval.h"
#include "watchlist/quotes.h"

static const WCHAR RequestPrefix[] = u"/d/quotes.csv?s=\"";
static const WCHAR RequestTail[] = u"\"&d=t&f=sperl1c1p2vj1kjd1t1ghnj2";

// The request is at most 17 + 50 * 13 + 49 + 32 = 748 characters: symbols
// hold at most 9, suffixes at most 3. Symbols go out unescaped; the service
// takes "^", "-" and the quotes as they are.
int BuildQuoteRequest(LPWSTR request, int startIndex)
{
    wcscpy(request, RequestPrefix);

    int row = startIndex;
    int count = 1;
    while (row < MAX_QUOTES) {
        if (QuoteTable[row].Symbol[0] == 0) {
            wcscat(request, RequestTail);
            return MAX_QUOTES;
        }
        if (count > 1)
            wcscat(request, u",");
        wcsncat(request, QuoteTable[row].Symbol, 9);

        // Row 0 is skipped by position: home-exchange symbols, and codes
        // that no row has, go bare.
        for (int e = 1; e < EXCHANGE_COUNT; e++) {
            if (wcsncmp(ExchangeTable[e].Code, QuoteTable[row].Exchange, 2) == 0) {
                wcscat(request, u".");
                wcscat(request, ExchangeTable[e].Suffix);
            }
        }

        row++;
        count++;
        if (count > QuoteBatchSize)
            break;
    }

    int next = row;
    if (row >= MAX_QUOTES || QuoteTable[row].Symbol[0] == 0)
        next = MAX_QUOTES;
    wcscat(request, RequestTail);
    return next;
}
