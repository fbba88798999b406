// The answer parser: one batch's comma-separated answer, line by line, into
// the rows of the QuoteTable. The driver hands each run of simple lines to
// parser_simple.cpp and takes every other line the general way: rewritten
// as a QuoteLine, then stored field by field as ParseQuoteLine stores one.
#include "retrieval/parser_internal.h"

#define QUOTE_LINE_UNITS 1024

BOOL QuoteRowMatched = FALSE;

// One answer line rewritten as symbol, ",", code, ",", fields; all zero
// between lines, so a line short of fields reads zeros past its end. Only
// the units a line wrote are cleared after it: the rest are still zero.
static WCHAR QuoteLine[QUOTE_LINE_UNITS];
static int QuoteLineLength;
static BOOL QuoteLineFull;
// Where a zero byte of the answer put the line's terminator; -1 for none.
static int QuoteLineEnd = -1;

static void ParseLine(LPCWSTR quoteLine, int length);

// Characters past the 1023 the line holds are dropped; the rest of such a
// line is still walked, so the next line starts where it should.
static void PutUnit(WCHAR unit)
{
    if (QuoteLineLength < QUOTE_LINE_UNITS - 1) {
        if (unit == 0 && QuoteLineEnd < 0)
            QuoteLineEnd = QuoteLineLength;
        QuoteLine[QuoteLineLength++] = unit;
    } else
        QuoteLineFull = TRUE;
}

// The unit at QuoteLineLength may hold a dropped quote.
static void ClearQuoteLine()
{
    int used = QuoteLineLength < QUOTE_LINE_UNITS ? QuoteLineLength + 1 : QUOTE_LINE_UNITS;
    memset(QuoteLine, 0, used * sizeof(WCHAR));
    QuoteLineLength = 0;
    QuoteLineFull = FALSE;
    QuoteLineEnd = -1;
}

// The position of the first such byte at or after from, else byteCount.
static DWORD FindByte(const char* answer, DWORD from, DWORD byteCount, char byte)
{
    const char* found = (const char*)memchr(answer + from, byte, byteCount - from);
    return found ? (DWORD)(found - answer) : byteCount;
}

// Four bytes as four units, each widened by sign extension: the bytes
// spread to every other byte, and a unit whose byte has its top bit set
// gets its high byte all ones.
static unsigned long long WidenFour(unsigned int bytes)
{
    unsigned long long units = bytes;
    units = (units | (units << 16)) & 0x0000FFFF0000FFFFull;
    units = (units | (units << 8)) & 0x00FF00FF00FF00FFull;
    return units | ((units & 0x0080008000800080ull) * 0x1FE);
}

// Whether any of the eight bytes (or four units) of a word is zero, tested
// on the whole word at once.
#define ANY_ZERO_BYTE(w) ((((w)-0x0101010101010101ull) & ~(w)&0x8080808080808080ull) != 0)
#define ANY_ZERO_UNIT(w) ((((w)-0x0001000100010001ull) & ~(w)&0x8000800080008000ull) != 0)

// Puts the units of count bytes that hold no line end, dropping quotes, as
// far as the line has room for them; returns where it stopped.
static const char* PutRun(const char* bytes, DWORD count)
{
    DWORD room = (DWORD)(QUOTE_LINE_UNITS - 1 - QuoteLineLength);
    if (count > room)
        count = room;
    WCHAR* start = QuoteLine + QuoteLineLength;
    WCHAR* out = start;
    DWORD k = 0;
    while (k + 8 <= count) {
        unsigned long long eight;
        memcpy(&eight, bytes + k, 8);
        if (!ANY_ZERO_BYTE(eight ^ 0x2222222222222222ull)) {
            unsigned long long low = WidenFour((unsigned int)eight);
            unsigned long long high = WidenFour((unsigned int)(eight >> 32));
            memcpy(out, &low, 8);
            memcpy(out + 4, &high, 8);
            out += 8;
        } else {
            // A quote is written and then overwritten by the next unit,
            // without a branch that the quotes would make unpredictable.
            for (DWORD b = k; b < k + 8; b++) {
                *out = Widen(bytes[b]);
                out += bytes[b] != '"';
            }
        }
        k += 8;
    }
    for (; k < count; k++) {
        *out = Widen(bytes[k]);
        out += bytes[k] != '"';
    }
    QuoteLineLength = (int)(out - QuoteLine);
    // A zero byte ends the line's text there.
    const char* zero = QuoteLineEnd < 0 ? (const char*)memchr(bytes, 0, count) : NULL;
    if (zero != NULL) {
        int units = 0;
        for (const char* b = bytes; b < zero; b++)
            units += *b != '"';
        QuoteLineEnd = (int)(start - QuoteLine) + units;
    }
    return bytes + count;
}

// A symbol a request can carry: at least one byte, each of them printable
// ASCII other than the double quote, which closes the request's list.
static BOOL IsRequestSymbol(const char* bytes, DWORD count)
{
    if (count == 0)
        return FALSE;
    for (DWORD k = 0; k < count; k++) {
        unsigned char b = (unsigned char)bytes[k];
        if (b < 0x21 || b >= 0x7F || b == '"')
            return FALSE;
    }
    return TRUE;
}

// ------------------------------------------------------------ the general path

// A line that cannot name its row is walked but not stored: an answer cut
// inside the symbol, a suffix of no exchange, or a symbol too long for the
// line would otherwise add a row the user never asked for.

// Puts the symbol that starts at i, the byte after the opening quote: its
// first byte whatever it is but a line end, then up to a ".", a quote or
// a line end. Returns where it stopped, byteCount when the data ended.
static DWORD PutSymbol(const char* answer, DWORD byteCount, DWORD i)
{
    if (!IsLineEnd(answer[i])) {
        PutUnit(Widen(answer[i]));
        i++;
    }
    while (i < byteCount && answer[i] != '.' && answer[i] != '"' && !IsLineEnd(answer[i])) {
        PutUnit(Widen(answer[i]));
        i++;
    }
    return i;
}

// Puts the exchange code after the symbol, which stopped at i on its
// closing quote or its suffix's "."; *store is cleared for a suffix of no
// exchange. Sets *rest to where the fields start and returns TRUE; FALSE
// when the line ends inside the suffix, *rest then at that line end.
static BOOL PutExchangeCode(const char* answer, DWORD byteCount, DWORD i, DWORD* rest, BOOL* store)
{
    if (answer[i] == '"') {
        // No suffix: the home exchange. Skip the quote and its comma.
        PutUnit(u'U');
        PutUnit(u',');
        *rest = i + 2;
        return TRUE;
    }
    WCHAR suffix[5] = {0, 0, 0, 0, 0};
    DWORD end = i + 1;
    int n = 0;
    while (end < byteCount && answer[end] != '"' && !IsLineEnd(answer[end])) {
        if (n < 4)
            suffix[n++] = Widen(answer[end]);
        end++;
    }
    *rest = end;
    if (end < byteCount && IsLineEnd(answer[end]))
        return FALSE;
    int row = ExchangeOfSuffix(suffix);
    if (row >= 0)
        PutUnit(ExchangeTable[row].Code[0]);
    else
        *store = FALSE;
    // The closing quote is dropped with the fields, and its comma comes next.
    return TRUE;
}

// Where the next CR and the next LF are, each looked for only once for the
// lines before it.
struct LineEnds {
    DWORD NextCr;
    DWORD NextLf;
};

// Puts the fields from rest up to the CR or LF, without their double
// quotes, the first whatever it is; returns where they stopped.
static DWORD PutFields(const char* answer, DWORD byteCount, DWORD rest, LineEnds* ends)
{
    DWORD j = rest;
    if (j >= byteCount)
        return j;
    if (answer[j] != '"')
        PutUnit(Widen(answer[j]));
    j++;
    if (ends->NextCr < j)
        ends->NextCr = FindByte(answer, j, byteCount, '\r');
    if (ends->NextLf < j)
        ends->NextLf = FindByte(answer, j, byteCount, '\n');
    DWORD end = ends->NextCr < ends->NextLf ? ends->NextCr : ends->NextLf;
    // What does not fit the line is dropped: no quote takes room.
    while (j < end && QuoteLineLength < QUOTE_LINE_UNITS - 1)
        j = PutRun(answer + j, end - j) - answer;
    return end;
}

// The line at d rewritten as a QuoteLine and stored; returns where the
// next line starts, byteCount or beyond when the answer ends in this one's
// symbol. The byte at d is the symbol's opening quote. Neither the symbol
// nor its suffix runs past the line's end: a line cut there stores
// nothing, and the next line is read as its own.
static DWORD ParseGeneralLine(const char* answer, DWORD byteCount, DWORD d, LineEnds* ends)
{
    DWORD symbol = d + 1;
    if (symbol >= byteCount)
        return byteCount;
    DWORD i = PutSymbol(answer, byteCount, symbol);
    if (i >= byteCount)
        return byteCount;
    if (IsLineEnd(answer[i])) {
        ClearQuoteLine();
        return i + 2;
    }
    // A symbol no request could carry would stop every refresh after it:
    // the service refuses a request that holds it.
    BOOL store = IsRequestSymbol(answer + symbol, i - symbol);
    PutUnit(u',');
    DWORD rest;
    if (!PutExchangeCode(answer, byteCount, i, &rest, &store)) {
        ClearQuoteLine();
        return rest + 2;
    }
    if (QuoteLineFull)
        store = FALSE;
    DWORD j = PutFields(answer, byteCount, rest, ends);
    if (store)
        ParseLine(QuoteLine, QuoteLineEnd >= 0 ? QuoteLineEnd : QuoteLineLength);
    ClearQuoteLine();
    // Just past the CR LF pair (one byte too far after a lone LF).
    return j + 2;
}

// ------------------------------------------------------------ the driver

void ParseAnswer(const char* answer, DWORD byteCount)
{
    ClearQuoteLine();
    BuildQuoteIndex();
    QuoteIndexInUse = TRUE;
    StartSimpleLines(answer, byteCount);

    LineEnds ends = {0, 0};
    DWORD d = 0;
    while (d < byteCount) {
        d = ParseSimpleLines(answer, byteCount, d);
        if (d >= byteCount)
            break;
        // A blank line is no line: only its end, CR LF or one alone, is
        // passed. Taken as a line, its line end would become a symbol and
        // the next line's values that row's.
        if (IsLineEnd(answer[d])) {
            d += answer[d] == '\r' && d + 1 < byteCount && answer[d + 1] == '\n' ? 2 : 1;
            continue;
        }
        d = ParseGeneralLine(answer, byteCount, d, &ends);
    }
    ClearQuoteLine();
    QuoteIndexInUse = FALSE;
}

#define VALUE(member) (int)(sizeof(member) / sizeof(WCHAR)), member

// Takes the unit at position whatever it is, then further ones up to the
// next "," or until limit have been taken; stores at most limit - 1 of them
// into a field of limit units that is all zero, and returns how many were
// passed: a value longer than its limit is passed up to its comma, so that
// the next value starts past it and not inside this one. Positions past
// the line's end read as zero, as in the all-zero line buffer, without
// reading past the text; since zero is no ",", a field that reaches the
// end runs to its limit.
static inline int ReadField(LPCWSTR line, int length, int position, int limit, WCHAR* field)
{
    int within = position < length ? length - position : 0;
    if (within > limit)
        within = limit;
    const WCHAR* from = line + position;
    int stop = within < limit - 1 ? within : limit - 1;
    int taken = 0;
    if (within > 0) {
        field[0] = from[0];
        taken = 1;
        // Four units at a time while none of them is a comma.
        while (taken + 4 <= stop) {
            unsigned long long four;
            memcpy(&four, from + taken, 8);
            if (ANY_ZERO_UNIT(four ^ 0x002C002C002C002Cull))
                break;
            memcpy(field + taken, &four, 8);
            taken += 4;
        }
        while (taken < stop && from[taken] != u',') {
            field[taken] = from[taken];
            taken++;
        }
    }
    if (taken < stop)
        return taken;
    // The last unit the field may take is not stored: its terminator goes
    // there.
    if (stop == within)
        return limit;
    if (from[stop] == u',')
        return stop;
    int passed = limit;
    while (position + passed < length && from[passed] != u',')
        passed++;
    return passed;
}

void ParseQuoteLine(LPCWSTR quoteLine)
{
    if (quoteLine[0] == 0)
        return;
    ParseLine(quoteLine, (int)wcslen(quoteLine));
}

// Stores the values from p on, each into its field, and returns where the
// shares figure starts: right after the last unit of the name.
static int StoreValues(LPCWSTR quoteLine, int length, int p, QuoteRecord* target)
{
    int shares = p;
    for (int v = 0; v < ANSWER_VALUES; v++) {
        WCHAR* field = (WCHAR*)((BYTE*)target + AnswerValues.Values[v].Offset);
        int taken = ReadField(quoteLine, length, p, AnswerValues.Values[v].Limit, field);
        shares = p + taken;
        p = shares + 1;
    }
    // The quote file reads the name up to the "#" that ends its record, so
    // a "#" kept in it would split the row there at the next start.
    for (int i = 0; target->CoName[i] != 0; i++)
        if (target->CoName[i] == u'#')
            target->CoName[i] = u' ';
    return shares;
}

// The shares figure runs to the end of the line; its thousands separators
// and spaces are dropped, so it is stored as bare digits. The line's
// terminator is the last unit looked at, so it ends them.
static void StoreShares(LPCWSTR quoteLine, int length, int shares, QuoteRecord* target)
{
    WCHAR* out = target->SharesOut;
    int kept = 0;
    for (int i = shares; i < length && kept < 15; i++) {
        WCHAR c = quoteLine[i];
        if (c == u',' || c == u' ')
            continue;
        if (kept < 14)
            out[kept] = c;
        kept++;
    }
}

static void ParseLine(LPCWSTR quoteLine, int length)
{
    if (length == 0)
        return;

    // The key is kept as a row holds it, cut to its fields' capacities: a
    // key compared any wider could never match the row it made, and every
    // refresh would append that row again.
    WCHAR symbol[10] = {0};
    WCHAR code[2] = {0};
    int p = 0;
    p += ReadField(quoteLine, length, p, VALUE(symbol)) + 1;
    p += ReadField(quoteLine, length, p, VALUE(code)) + 1;

    QuoteKey key = KeyOf(symbol, code);
    QuoteRecord* target = TargetRow(symbol, code, &key);
    if (target == nullptr)
        return;

    // Every value is written whole; Reserved, between them, is kept.
    ClearValues(target);
    int shares = StoreValues(quoteLine, length, p, target);
    StoreShares(quoteLine, length, shares, target);
}
