// The watch list in memory: 200 rows, zero at start; rows in use end at the
// first empty Symbol.
#include "watchlist/quotes.h"

QuoteRecord QuoteTable[MAX_QUOTES];

int QuoteCount()
{
    int n = 0;
    while (n < MAX_QUOTES && QuoteTable[n].Symbol[0] != 0)
        n++;
    return n;
}
