// The answer parser: one batch's comma-separated answer, line by line, into
// the rows of the QuoteTable.
#include "retrieval/retrieval.h"
#include "watchlist/quotes.h"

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

// While ParseAnswer runs, the rows in use are found through a hash of
// their keys instead of a walk from row 0. It is built from the table at
// the start of each call, so rows that others added or removed since the
// last call are seen as they are, and it keeps only the first row of a
// key, which is the row the walk would find.
#define QUOTE_INDEX_SLOTS 512
static short QuoteIndex[QUOTE_INDEX_SLOTS];  // row + 1; 0 for a free slot
static BOOL QuoteIndexInUse;

static void ParseLine(LPCWSTR quoteLine, int length);

// Answer bytes become units by sign extension, as the handheld's char did.
static WCHAR Widen(char byte) { return (WCHAR)(SHORT)(signed char)byte; }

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

// Words of bytes and units are read and written with the first of them
// lowest, as a little-endian machine keeps them.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the answer parser reads and writes words little-endian"
#endif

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

// wcsncmp's equality: the same units up to a terminator or n of them.
static BOOL SameUnits(LPCWSTR a, LPCWSTR b, int n)
{
    for (int i = 0; i < n; i++) {
        if (a[i] != b[i])
            return FALSE;
        if (a[i] == 0)
            break;
    }
    return TRUE;
}

static BOOL RowHasKey(const QuoteRecord* row, LPCWSTR symbol, LPCWSTR code)
{
    return SameUnits(row->Symbol, symbol, 10) && SameUnits(row->Exchange, code, 2);
}

// Keys that compare equal hash alike: only the units before a terminator
// count.
static unsigned KeySlot(LPCWSTR symbol, LPCWSTR code)
{
    unsigned h = 0;
    for (int i = 0; i < 10 && symbol[i] != 0; i++)
        h = h * 31 + symbol[i];
    h = h * 31 + 0xFFFFu;
    for (int i = 0; i < 2 && code[i] != 0; i++)
        h = h * 31 + code[i];
    h *= 2654435761u;
    return (h >> 16) & (QUOTE_INDEX_SLOTS - 1);
}

// The slot that holds the first row of a key, or the free slot it would
// take.
static int FindKeySlot(LPCWSTR symbol, LPCWSTR code)
{
    int slot = (int)KeySlot(symbol, code);
    while (QuoteIndex[slot] != 0 && !RowHasKey(&QuoteTable[QuoteIndex[slot] - 1], symbol, code))
        slot = (slot + 1) & (QUOTE_INDEX_SLOTS - 1);
    return slot;
}

static void BuildQuoteIndex()
{
    for (int i = 0; i < QUOTE_INDEX_SLOTS; i++)
        QuoteIndex[i] = 0;
    for (int row = 0; row < MAX_QUOTES && QuoteTable[row].Symbol[0] != 0; row++) {
        int slot = FindKeySlot(QuoteTable[row].Symbol, QuoteTable[row].Exchange);
        if (QuoteIndex[slot] == 0)
            QuoteIndex[slot] = (short)(row + 1);
    }
}

// Only the first 4 units take part in the comparison, which is exact
// because no suffix of the table is longer than 3.
static int ExchangeOfSuffix(LPCWSTR suffix)
{
    for (int row = 0; row < EXCHANGE_COUNT; row++)
        if (ExchangeTable[row].Suffix[0] == suffix[0] && SameUnits(ExchangeTable[row].Suffix, suffix, 4))
            return row;
    return -1;
}

void ParseAnswer(const char* answer, DWORD byteCount)
{
    ClearQuoteLine();
    BuildQuoteIndex();
    QuoteIndexInUse = TRUE;

    // Where the next CR and the next LF are, each looked for only once
    // for the lines before it.
    DWORD nextCr = 0, nextLf = 0;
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
            WCHAR suffix[5] = {0, 0, 0, 0, 0};
            DWORD end = i + 1;
            int n = 0;
            while (end < byteCount && answer[end] != '"') {
                if (n < 4)
                    suffix[n++] = Widen(answer[end]);
                end++;
            }
            int row = ExchangeOfSuffix(suffix);
            if (row >= 0)
                PutUnit(ExchangeTable[row].Code[0]);
            else
                store = FALSE;
            // The closing quote is dropped below and its comma comes next.
            rest = end;
        }
        if (QuoteLineFull)
            store = FALSE;

        // The fields, up to the CR or LF, without their double quotes. The
        // first is taken whatever it is.
        DWORD j = rest;
        if (j < byteCount) {
            if (answer[j] != '"')
                PutUnit(Widen(answer[j]));
            j++;
            if (nextCr < j)
                nextCr = FindByte(answer, j, byteCount, '\r');
            if (nextLf < j)
                nextLf = FindByte(answer, j, byteCount, '\n');
            DWORD end = nextCr < nextLf ? nextCr : nextLf;
            // What does not fit the line is dropped: no quote takes room.
            while (j < end && QuoteLineLength < QUOTE_LINE_UNITS - 1)
                j = PutRun(answer + j, end - j) - answer;
            j = end;
        }

        // Just past the CR LF pair (one byte too far after a lone LF).
        d = j + 2;

        if (store)
            ParseLine(QuoteLine, QuoteLineEnd >= 0 ? QuoteLineEnd : QuoteLineLength);
        ClearQuoteLine();
    }
    ClearQuoteLine();
    QuoteIndexInUse = FALSE;
}

// Takes the unit at position whatever it is, then further ones up to the
// next "," or until limit have been taken; stores at most limit - 1 of them
// into a field of limit units that is all zero, and returns how many were
// taken. Positions past the line's end read as zero, as in the all-zero
// line buffer, without reading past the text; since zero is no ",", a
// field that reaches the end runs to its limit.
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
    return from[stop] == u',' ? stop : limit;
}

// Copies at most capacity - 1 units of a text and fills the rest with zero.
static void CopyTextPadded(WCHAR* field, int capacity, LPCWSTR text)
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
#define VALUE(member) (int)(sizeof(member) / sizeof(WCHAR)), member

// The values of a line after its key, in the answer's order, which differs
// from the record's; each takes at most its field's capacity.
#define ANSWER_VALUES 15
static const struct {
    size_t Offset;
    int Limit;
} AnswerValues[ANSWER_VALUES] = {
    {offsetof(QuoteRecord, PrevClose), 10},   {offsetof(QuoteRecord, EPS), 10},
    {offsetof(QuoteRecord, PER), 10},         {offsetof(QuoteRecord, LastPrice), 10},
    {offsetof(QuoteRecord, Change), 10},      {offsetof(QuoteRecord, PctChange), 10},
    {offsetof(QuoteRecord, Volume), 15},      {offsetof(QuoteRecord, MarketCap), 15},
    {offsetof(QuoteRecord, YearHigh), 10},    {offsetof(QuoteRecord, YearLow), 10},
    {offsetof(QuoteRecord, LastTrdDate), 11}, {offsetof(QuoteRecord, LastTrdTime), 10},
    {offsetof(QuoteRecord, LowPrice), 10},    {offsetof(QuoteRecord, HighPrice), 10},
    {offsetof(QuoteRecord, CoName), 20},
};

void ParseQuoteLine(LPCWSTR quoteLine)
{
    if (quoteLine[0] == 0)
        return;
    ParseLine(quoteLine, (int)wcslen(quoteLine));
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

    QuoteRecord* target = nullptr;
    int row = 0;
    int slot = -1;
    if (QuoteIndexInUse) {
        slot = FindKeySlot(symbol, code);
        if (QuoteIndex[slot] != 0) {
            target = &QuoteTable[QuoteIndex[slot] - 1];
            QuoteRowMatched = TRUE;
        } else {
            row = QuoteCount();
        }
    } else {
        while (row < MAX_QUOTES && QuoteTable[row].Symbol[0] != 0) {
            if (RowHasKey(&QuoteTable[row], symbol, code)) {
                target = &QuoteTable[row];
                QuoteRowMatched = TRUE;
                break;
            }
            row++;
        }
    }
    if (target == nullptr) {
        if (row >= MAX_QUOTES)
            return;
        target = &QuoteTable[row];
        CopyTextPadded(FIELD(target->Symbol), symbol);
        CopyTextPadded(FIELD(target->Exchange), code);
        wcscpy(target->Reserved, u"*");
        if (slot >= 0)
            QuoteIndex[slot] = (short)(row + 1);
    }

    // Every value is written whole; Reserved, between them, is kept.
    memset(target->PrevClose, 0, offsetof(QuoteRecord, Reserved) - offsetof(QuoteRecord, PrevClose));
    memset(target->HighPrice, 0, sizeof(QuoteRecord) - offsetof(QuoteRecord, HighPrice));

    // The shares figure starts right after the last unit of the name.
    int shares = p;
    for (int v = 0; v < ANSWER_VALUES; v++) {
        WCHAR* field = (WCHAR*)((BYTE*)target + AnswerValues[v].Offset);
        int taken = ReadField(quoteLine, length, p, AnswerValues[v].Limit, field);
        shares = p + taken;
        p = shares + 1;
    }
    // The quote file reads the name up to the "#" that ends its record, so
    // a "#" kept in it would split the row there at the next start.
    for (int i = 0; target->CoName[i] != 0; i++)
        if (target->CoName[i] == u'#')
            target->CoName[i] = u' ';

    // The shares figure runs to the end of the line; its thousands
    // separators and spaces are dropped, so it is stored as bare digits.
    // The line's terminator is the last unit looked at, so it ends them.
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
