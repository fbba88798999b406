// The request builder: the path and query of one GET for a batch of at most
// QuoteBatchSize symbols of the watch list.
#include "exchanges/exchanges.h"
#include "retrieval/request.h"
#include "watchlist/quotes.h"

static const WCHAR RequestPrefix[] = QuoteRequestPrefix;

struct RequestTailText {
    WCHAR Text[QuoteRequestTailUnits()];
};

static constexpr RequestTailText MakeRequestTail()
{
    RequestTailText tail = {};
    int n = 0;
    for (LPCWSTR start = QuoteRequestTailStart; *start != 0; start++)
        tail.Text[n++] = *start;
    for (int place = 1; place <= QuoteAnswerPlaces(); place++)
        for (const QuoteRecordField& field : QuoteRecordFields)
            if (field.AnswerPlace == place)
                for (LPCWSTR tag = field.Tag; *tag != 0; tag++)
                    tail.Text[n++] = *tag;
    return tail;
}

static constexpr RequestTailText RequestTailMade = MakeRequestTail();
static const WCHAR* const RequestTail = RequestTailMade.Text;

// Copies text to end, at most `most` units of it, and terminates it;
// returns the new end, so the request grows without being searched again.
static LPWSTR AppendText(LPWSTR end, LPCWSTR text, int most)
{
    while (most > 0 && *text != 0) {
        *end++ = *text++;
        most--;
    }
    *end = 0;
    return end;
}

#define WHOLE_TEXT 0x7fffffff

// Whether an exchange code is the one whose first two units are first and
// second, as wcsncmp compares two units.
static BOOL SameCode(LPCWSTR code, WCHAR first, WCHAR second)
{
    return code[0] == first && (first == 0 || code[1] == second);
}

// A symbol the service can take in a request: every unit printable ASCII
// but the double quote, which would close the list. A row with any other
// (a file may hold one) is left out of every request, so that it cannot
// make the service refuse the whole batch, refresh after refresh.
static BOOL RequestCarries(LPCWSTR symbol)
{
    for (int i = 0; i < 9 && symbol[i] != 0; i++)
        if (symbol[i] < 0x21 || symbol[i] >= 0x7F || symbol[i] == u'"')
            return FALSE;
    return TRUE;
}

// The first row at or after row that a request carries, or the end of
// the rows in use.
static int NextCarriedRow(int row)
{
    while (row < MAX_QUOTES && QuoteTable[row].Symbol[0] != 0 && !RequestCarries(QuoteTable[row].Symbol))
        row++;
    return row;
}

// The request is at most QuoteRequestMostUnits() characters (748): symbols
// hold at most 9, suffixes at most 3. Symbols go out unescaped; the service
// takes "^", "-" and the quotes as they are.
int BuildQuoteRequest(LPWSTR request, int startIndex)
{
    LPWSTR end = AppendText(request, RequestPrefix, WHOLE_TEXT);

    int row = NextCarriedRow(startIndex);
    int count = 1;
    while (row < MAX_QUOTES) {
        if (QuoteTable[row].Symbol[0] == 0) {
            AppendText(end, RequestTail, WHOLE_TEXT);
            return MAX_QUOTES;
        }
        if (count > 1)
            end = AppendText(end, u",", 1);
        end = AppendText(end, QuoteTable[row].Symbol, 9);

        // Row 0 is skipped by position: home-exchange symbols, and codes
        // that no row has, go bare. The code is read once: the request's
        // writes could otherwise be taken to change it.
        WCHAR first = QuoteTable[row].Exchange[0];
        WCHAR second = first != 0 ? QuoteTable[row].Exchange[1] : 0;
        for (int e = 1; e < EXCHANGE_COUNT; e++) {
            if (SameCode(ExchangeTable[e].Code, first, second)) {
                end = AppendText(end, u".", 1);
                end = AppendText(end, ExchangeTable[e].Suffix, WHOLE_TEXT);
            }
        }

        row = NextCarriedRow(row + 1);
        count++;
        if (count > QuoteBatchSize)
            break;
    }

    int next = row;
    if (row >= MAX_QUOTES || QuoteTable[row].Symbol[0] == 0)
        next = MAX_QUOTES;
    AppendText(end, RequestTail, WHOLE_TEXT);
    return next;
}

BOOL QuoteRequestIsEmpty(LPCWSTR request)
{
    return wcscmp(request + sizeof(RequestPrefix) / sizeof(WCHAR) - 1, RequestTail) == 0;
}
