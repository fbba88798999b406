// The answer parser: one batch's comma-separated answer, line by line, into
// the rows of the QuoteTable.
#include "retrieval/retrieval.h"
#include "watchlist/quotes.h"

#define QUOTE_LINE_UNITS 1024

BOOL QuoteRowMatched = FALSE;

// One answer line rewritten as symbol, ",", code, ",", fields; all zero
// between lines, so a line short of fields reads zeros past its end.
static WCHAR QuoteLine[QUOTE_LINE_UNITS];
static int QuoteLineLength;
static BOOL QuoteLineFull;

// Answer bytes become units by sign extension, as the handheld's char did.
static WCHAR Widen(char byte)
{
    return (WCHAR)(SHORT)(signed char)byte;
}

// Characters past the 1023 the line holds are dropped; the rest of such a
// line is still walked, so the next line starts where it should.
static void PutUnit(WCHAR unit)
{
    if (QuoteLineLength < QUOTE_LINE_UNITS - 1)
        QuoteLine[QuoteLineLength++] = unit;
    else
        QuoteLineFull = TRUE;
}

static void ClearQuoteLine()
{
    for (int i = 0; i < QUOTE_LINE_UNITS; i++)
        QuoteLine[i] = 0;
    QuoteLineLength = 0;
    QuoteLineFull = FALSE;
}

void ParseAnswer(const char* answer, DWORD byteCount)
{
    ClearQuoteLine();

    DWORD d = 0;
    while (d < byteCount) {
        // A line that cannot name its row is walked but not stored: an
        // answer cut inside the symbol, a suffix of no exchange, or a
        // symbol too long for the line would otherwise add a row the user
        // never asked for.
        BOOL store = TRUE;

        // Symbol: the byte at d is its opening quote.
        DWORD i = d + 1;
        if (i >= byteCount)
            break;
        PutUnit(Widen(answer[i]));
        i++;
        while (i < byteCount && answer[i] != '.' && answer[i] != '"') {
            PutUnit(Widen(answer[i]));
            i++;
        }
        if (i >= byteCount)
            break;
        PutUnit(u',');

        DWORD rest;
        if (answer[i] == '"') {
            // No suffix: the home exchange. Skip the quote and its comma.
            PutUnit(u'U');
            PutUnit(u',');
            rest = i + 2;
        } else {
            // Only the first 4 units take part in the comparison, which is
            // exact because no suffix of the table is longer than 3.
            WCHAR suffix[5] = {0, 0, 0, 0, 0};
            DWORD end = i + 1;
            int n = 0;
            while (end < byteCount && answer[end] != '"') {
                if (n < 4)
                    suffix[n++] = Widen(answer[end]);
                end++;
            }
            int row = 0;
            while (row < EXCHANGE_COUNT && wcsncmp(ExchangeTable[row].Suffix, suffix, 4) != 0)
                row++;
            if (row < EXCHANGE_COUNT)
                PutUnit(ExchangeTable[row].Code[0]);
            else
                store = FALSE;
            // The closing quote is dropped below and its comma comes next.
            rest = end;
        }
        if (QuoteLineFull)
            store = FALSE;

        // The fields, up to the CR or LF, without their double quotes.
        DWORD j = rest;
        if (j < byteCount) {
            do {
                if (answer[j] != '"')
                    PutUnit(Widen(answer[j]));
                j++;
            } while (j < byteCount && answer[j] != '\n' && answer[j] != '\r');
        }

        // Just past the CR LF pair (one byte too far after a lone LF).
        d = j + 2;

        if (store)
            ParseQuoteLine(QuoteLine);
        ClearQuoteLine();
    }
    ClearQuoteLine();
}

// The line's unit at a position; positions past its end read as zero, as
// in the all-zero line buffer, without reading past the text.
static WCHAR LineAt(LPCWSTR line, int length, int position)
{
    return position < length ? line[position] : 0;
}

// Takes the unit at position whatever it is, then further ones up to the
// next "," or until limit have been taken; stores at most capacity - 1 of
// them and returns how many were taken.
static int ReadField(LPCWSTR line, int length, int position, int limit, WCHAR* field, int capacity)
{
    int taken = 1;
    while (taken < limit && LineAt(line, length, position + taken) != u',')
        taken++;
    int k = 0;
    while (k < taken && k < capacity - 1) {
        field[k] = LineAt(line, length, position + k);
        k++;
    }
    while (k < capacity)
        field[k++] = 0;
    return taken;
}

// Copies at most capacity - 1 units of a text and fills the rest with zero.
static void CopyText(WCHAR* field, int capacity, LPCWSTR text)
{
    int k = 0;
    while (k < capacity - 1 && text[k] != 0) {
        field[k] = text[k];
        k++;
    }
    while (k < capacity)
        field[k++] = 0;
}

#define FIELD(member) member, (int)(sizeof(member) / sizeof(WCHAR))

void ParseQuoteLine(LPCWSTR quoteLine)
{
    if (quoteLine[0] == 0)
        return;
    int length = (int)wcslen(quoteLine);

    // The key is kept as a row holds it, cut to its fields' capacities: a
    // key compared any wider could never match the row it made, and every
    // refresh would append that row again.
    QuoteRecord key;
    int p = 0;
    p += ReadField(quoteLine, length, p, 10, FIELD(key.Symbol)) + 1;
    p += ReadField(quoteLine, length, p, 2, FIELD(key.Exchange)) + 1;
    LPCWSTR symbol = key.Symbol;
    LPCWSTR code = key.Exchange;

    QuoteRecord* target = nullptr;
    int row = 0;
    while (row < MAX_QUOTES && QuoteTable[row].Symbol[0] != 0) {
        if (wcsncmp(QuoteTable[row].Symbol, symbol, 10) == 0 && wcsncmp(QuoteTable[row].Exchange, code, 2) == 0) {
            target = &QuoteTable[row];
            QuoteRowMatched = TRUE;
            break;
        }
        row++;
    }
    if (target == nullptr) {
        if (row >= MAX_QUOTES)
            return;
        target = &QuoteTable[row];
        CopyText(FIELD(target->Symbol), symbol);
        CopyText(FIELD(target->Exchange), code);
        wcscpy(target->Reserved, u"*");
    }

    // The answer's field order, which differs from the record's.
    p += ReadField(quoteLine, length, p, 10, FIELD(target->PrevClose)) + 1;
    p += ReadField(quoteLine, length, p, 10, FIELD(target->EPS)) + 1;
    p += ReadField(quoteLine, length, p, 10, FIELD(target->PER)) + 1;
    p += ReadField(quoteLine, length, p, 10, FIELD(target->LastPrice)) + 1;
    p += ReadField(quoteLine, length, p, 10, FIELD(target->Change)) + 1;
    p += ReadField(quoteLine, length, p, 10, FIELD(target->PctChange)) + 1;
    p += ReadField(quoteLine, length, p, 15, FIELD(target->Volume)) + 1;
    p += ReadField(quoteLine, length, p, 15, FIELD(target->MarketCap)) + 1;
    p += ReadField(quoteLine, length, p, 10, FIELD(target->YearHigh)) + 1;
    p += ReadField(quoteLine, length, p, 10, FIELD(target->YearLow)) + 1;
    p += ReadField(quoteLine, length, p, 11, FIELD(target->LastTrdDate)) + 1;
    p += ReadField(quoteLine, length, p, 10, FIELD(target->LastTrdTime)) + 1;
    p += ReadField(quoteLine, length, p, 10, FIELD(target->LowPrice)) + 1;
    p += ReadField(quoteLine, length, p, 10, FIELD(target->HighPrice)) + 1;
    int shares = p + ReadField(quoteLine, length, p, 20, FIELD(target->CoName));
    // The quote file reads the name up to the "#" that ends its record, so
    // a "#" kept in it would split the row there at the next start.
    for (int i = 0; target->CoName[i] != 0; i++)
        if (target->CoName[i] == u'#')
            target->CoName[i] = u' ';

    // The shares figure runs to the end of the line; its thousands
    // separators and spaces are dropped, so it is stored as bare digits.
    WCHAR* out = target->SharesOut;
    int kept = 0;
    for (int i = shares; i <= length && kept < 15; i++) {
        WCHAR c = LineAt(quoteLine, length, i);
        if (c == u',' || c == u' ')
            continue;
        if (kept < 14)
            out[kept] = c;
        kept++;
    }
    for (int i = kept < 14 ? kept : 14; i < 15; i++)
        out[i] = 0;
}
