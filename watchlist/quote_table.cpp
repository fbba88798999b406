// The watch list in memory: 200 rows, zero at start; rows in use end at the
// first empty Symbol. The finding, adding and deleting of a row.
#include "watchlist/quotes.h"

QuoteRecord QuoteTable[MAX_QUOTES];

int QuoteCount()
{
    int n = 0;
    while (n < MAX_QUOTES && QuoteTable[n].Symbol[0] != 0)
        n++;
    return n;
}

void CopyText(LPWSTR field, int capacity, LPCWSTR text)
{
    int i = 0;
    for (; i < capacity - 1 && text[i] != 0; i++)
        field[i] = text[i];
    field[i] = 0;
}

void SetMissingQuoteFields(QuoteRecord* record)
{
    for (int field = 0; field < QUOTE_FIELDS; field++)
        if (QuoteRecordFields[field].Star)
            wcscpy(QuoteFieldText(record, field), u"*");
}

int FindQuoteRow(LPCWSTR symbol, LPCWSTR exchangeCode)
{
    for (int q = 0; q < MAX_QUOTES && QuoteTable[q].Symbol[0] != 0; q++)
        if (wcscmp(QuoteTable[q].Symbol, symbol) == 0 && wcscmp(QuoteTable[q].Exchange, exchangeCode) == 0)
            return q;
    return -1;
}

int AddQuoteRow(LPCWSTR symbol, LPCWSTR exchangeCode, LPCWSTR lastPrice)
{
    int q = 0;
    while (q < MAX_QUOTES && QuoteTable[q].Symbol[0] != 0)
        q++;
    if (q == MAX_QUOTES)
        return -1;
    QuoteRecord* record = &QuoteTable[q];
    memset(record, 0, sizeof(QuoteRecord));
    SetMissingQuoteFields(record);
    COPY_FIELD(record->Symbol, symbol);
    COPY_FIELD(record->Exchange, exchangeCode);
    COPY_FIELD(record->LastPrice, lastPrice);
    return q;
}

int DeleteQuoteRow(int k)
{
    int n = QuoteCount();
    // A row not in use: there is nothing to delete.
    if (k < 0 || k >= n)
        return 1;
    for (int row = k; row < n - 1; row++)
        QuoteTable[row] = QuoteTable[row + 1];
    memset(&QuoteTable[n - 1], 0, sizeof(QuoteRecord));
    return 1;
}
