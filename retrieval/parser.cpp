// The answer parser: one batch's comma-separated answer, line by line, into
// the rows of the QuoteTable.
#include "exchanges/exchanges.h"
#include "retrieval/parser.h"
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
#define QUOTE_INDEX_BITS 11
#define QUOTE_INDEX_SLOTS (1 << QUOTE_INDEX_BITS)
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

// A key as the index compares it: the symbol's 10 units and the code's 2
// in three words, every unit past a terminator zero. Two keys are equal
// by wcsncmp over their fields exactly when their words are.
struct QuoteKey {
    unsigned long long Words[3];
};
static_assert(sizeof(QuoteRecord::Symbol) == 10 * sizeof(WCHAR) && sizeof(QuoteRecord::Exchange) == 2 * sizeof(WCHAR),
              "a key's words hold a symbol of 10 units and a code of 2");

// The rows' keys, built with the index: compared there without a visit
// to the rows.
static QuoteKey QuoteKeys[MAX_QUOTES];

// Flags of the zero units of a word of four: the lowest one is exact.
static unsigned long long ZeroUnits(unsigned long long w)
{
    return (w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull;
}

// Free of branches, since the symbols differ in length from row to row.
static QuoteKey KeyOf(LPCWSTR symbol, LPCWSTR code)
{
    QuoteKey key;
    memcpy(&key.Words[0], symbol, 8);
    memcpy(&key.Words[1], symbol + 4, 8);
    key.Words[2] = symbol[8] | (unsigned long long)symbol[9] << 16 | (unsigned long long)code[0] << 32 |
                   (unsigned long long)code[1] << 48;
    // The symbol's units from its first zero on are cleared: all ones
    // below the lowest flag, or everywhere when there is none.
    unsigned long long z0 = ZeroUnits(key.Words[0]);
    unsigned long long z1 = ZeroUnits(key.Words[1]);
    unsigned long long z2 = ZeroUnits(key.Words[2]) & 0x80008000ull;
    unsigned long long keep2 = ((z2 & (0 - z2)) - 1) & 0xFFFFFFFFull;
    key.Words[0] &= (z0 & (0 - z0)) - 1;
    key.Words[1] &= z0 != 0 ? 0 : (z1 & (0 - z1)) - 1;
    // The code's second unit counts after a first that is not zero.
    unsigned long long codeKeep = (key.Words[2] >> 32 & 0xFFFF) != 0 ? 0xFFFFFFFF00000000ull : 0;
    key.Words[2] &= ((z0 | z1) != 0 ? 0 : keep2) | codeKeep;
    return key;
}

static BOOL SameKey(const QuoteKey* a, const QuoteKey* b)
{
    return ((a->Words[0] ^ b->Words[0]) | (a->Words[1] ^ b->Words[1]) | (a->Words[2] ^ b->Words[2])) == 0;
}

static unsigned KeySlot(const QuoteKey* key)
{
    unsigned long long h = key->Words[0] * 0x9E3779B97F4A7C15ull + key->Words[1] * 0xC2B2AE3D27D4EB4Full +
                           key->Words[2] * 0x165667B19E3779F9ull;
    return (unsigned)(h >> (64 - QUOTE_INDEX_BITS));  // the top bits, which every bit of the key reaches
}

// The slot that holds the first row of a key, or the free slot it would
// take.
static int FindKeySlot(const QuoteKey* key)
{
    int slot = (int)KeySlot(key);
    while (QuoteIndex[slot] != 0 && !SameKey(&QuoteKeys[QuoteIndex[slot] - 1], key))
        slot = (slot + 1) & (QUOTE_INDEX_SLOTS - 1);
    return slot;
}

// The rows the index was built over; -1 for none.
static int QuoteIndexRows = -1;

// The index of the last call stands while every row holds the key it held
// then, which costs less to check than to build again: each batch of a
// refresh finds the rows the batch before left.
static void BuildQuoteIndex()
{
    BOOL same = TRUE;
    int rows = 0;
    for (; rows < MAX_QUOTES && QuoteTable[rows].Symbol[0] != 0; rows++) {
        QuoteKey key = KeyOf(QuoteTable[rows].Symbol, QuoteTable[rows].Exchange);
        if (!SameKey(&key, &QuoteKeys[rows])) {
            QuoteKeys[rows] = key;
            same = FALSE;
        }
    }
    if (same && rows == QuoteIndexRows)
        return;
    for (int i = 0; i < QUOTE_INDEX_SLOTS; i++)
        QuoteIndex[i] = 0;
    for (int row = 0; row < rows; row++) {
        int slot = FindKeySlot(&QuoteKeys[row]);
        if (QuoteIndex[slot] == 0)
            QuoteIndex[slot] = (short)(row + 1);
    }
    QuoteIndexRows = rows;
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
// from the record's: every answered field between the symbol, which comes
// first and names the row with its suffix, and the shares figure, which
// comes last and runs to the line's end. Each takes at most its field's
// capacity.
static_assert(QuoteRecordFields[QuoteFieldSymbol].AnswerPlace == 1, "an answer line starts with its symbol");
static_assert(QuoteRecordFields[QuoteFieldSharesOut].AnswerPlace == QuoteAnswerPlaces(),
              "the shares figure, which runs to the line's end, comes last");
#define ANSWER_VALUES (QuoteAnswerPlaces() - 2)
struct AnswerValue {
    size_t Offset;
    int Limit;
};
struct AnswerValueList {
    AnswerValue Values[ANSWER_VALUES];
};

static constexpr AnswerValueList MakeAnswerValues()
{
    AnswerValueList list = {};
    for (const QuoteRecordField& field : QuoteRecordFields)
        if (field.AnswerPlace > 1 && field.AnswerPlace < QuoteAnswerPlaces())
            list.Values[field.AnswerPlace - 2] = {field.Offset, field.Width};
    return list;
}
static constexpr AnswerValueList AnswerValues = MakeAnswerValues();

// The fields an answer line writes whole, every one but its key and those
// no answer gives, as runs of the record that lie back to back.
struct FieldRun {
    size_t Start;
    size_t End;
};
struct FieldRunList {
    int Count;
    FieldRun Runs[QUOTE_FIELDS];
};

static constexpr FieldRunList MakeValueRuns()
{
    FieldRunList list = {};
    for (const QuoteRecordField& field : QuoteRecordFields) {
        if (field.AnswerPlace <= 1)
            continue;
        size_t end = field.Offset + field.Width * sizeof(WCHAR);
        if (list.Count > 0 && list.Runs[list.Count - 1].End == field.Offset)
            list.Runs[list.Count - 1].End = end;
        else
            list.Runs[list.Count++] = {field.Offset, end};
    }
    return list;
}
static constexpr FieldRunList ValueRuns = MakeValueRuns();

static inline void ClearValues(QuoteRecord* target)
{
    for (int run = 0; run < ValueRuns.Count; run++)
        memset((BYTE*)target + ValueRuns.Runs[run].Start, 0, ValueRuns.Runs[run].End - ValueRuns.Runs[run].Start);
}

static inline void CopyValues(QuoteRecord* target, const QuoteRecord* from)
{
    for (int run = 0; run < ValueRuns.Count; run++)
        memcpy((BYTE*)target + ValueRuns.Runs[run].Start, (const BYTE*)from + ValueRuns.Runs[run].Start,
               ValueRuns.Runs[run].End - ValueRuns.Runs[run].Start);
}

// A new row holds "*" where no answer gives a value.
static void StarUnansweredFields(QuoteRecord* target)
{
    for (int field = 0; field < QUOTE_FIELDS; field++)
        if (QuoteRecordFields[field].Star && QuoteRecordFields[field].AnswerPlace == 0)
            wcscpy(QuoteFieldText(target, field), u"*");
}

// The row a line's key names: the first row that holds the key, which
// raises QuoteRowMatched; else the first row not in use, which takes the
// key; NULL when every row is in use.
static QuoteRecord* TargetRow(LPCWSTR symbol, LPCWSTR code, const QuoteKey* key)
{
    int row = 0;
    int slot = -1;
    if (QuoteIndexInUse) {
        slot = FindKeySlot(key);
        if (QuoteIndex[slot] != 0) {
            QuoteRowMatched = TRUE;
            return &QuoteTable[QuoteIndex[slot] - 1];
        }
        row = QuoteCount();
    } else {
        for (; row < MAX_QUOTES && QuoteTable[row].Symbol[0] != 0; row++) {
            if (RowHasKey(&QuoteTable[row], symbol, code)) {
                QuoteRowMatched = TRUE;
                return &QuoteTable[row];
            }
        }
    }
    if (row >= MAX_QUOTES)
        return nullptr;
    QuoteRecord* target = &QuoteTable[row];
    CopyTextPadded(FIELD(target->Symbol), symbol);
    CopyTextPadded(FIELD(target->Exchange), code);
    StarUnansweredFields(target);
    if (slot >= 0) {
        QuoteIndex[slot] = (short)(row + 1);
        QuoteKeys[row] = *key;
        QuoteIndexRows = row + 1;
    }
    return target;
}

static inline BOOL IsLineEnd(char byte) { return byte == '\r' || byte == '\n'; }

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

// ------------------------------------------------------------ simple lines

// Most lines need none of the general path's special cases: a short key,
// every value from one unit to its limit, quotes only around values, no
// control byte but the line's CR or LF, and a line far below the cap. Such
// a line is read straight from the answer into its row, with no QuoteLine
// between; any other line takes the general path.
//
// A simple line is judged from masks of its bytes, 64 at a time, taken
// before anything else, so that finding each value's end is a few bit
// operations instead of a wait for the bytes of the one before. It may
// read up to SIMPLE_READ_MAX bytes from its start, past its end too; so
// ParseAnswer hands over the last lines of an answer in AnswerTail, where
// zero bytes after the answer read as the end of the data.
#define SIMPLE_WORDS 14
#define SIMPLE_LINE_MAX (64 * SIMPLE_WORDS)
#define SIMPLE_READ_MAX (SIMPLE_LINE_MAX + 64)
static char AnswerTail[2 * SIMPLE_READ_MAX];

#if defined(__SSE2__) && !defined(ZEB_PARSER_PORTABLE)
#include <emmintrin.h>
#define PARSER_SSE2 1
#else
#define PARSER_SSE2 0
#endif

// Bit k of each mask stands for the byte k places after the first.
struct ByteMasks {
    unsigned long long Commas, Quotes, Stops;  // Stops: bytes 0 to 13, among them CR and LF
};

[[gnu::always_inline]] static inline void ScanBytes(const char* bytes, ByteMasks* masks)
{
#if PARSER_SSE2
    const __m128i comma = _mm_set1_epi8(','), quote = _mm_set1_epi8('"'), thirteen = _mm_set1_epi8(13);
    unsigned long long commas = 0, quotes = 0, stops = 0;
    for (int k = 0; k < 64; k += 16) {
        __m128i b = _mm_loadu_si128((const __m128i*)(bytes + k));
        __m128i stop = _mm_cmpeq_epi8(_mm_min_epu8(b, thirteen), b);
        commas |= (unsigned long long)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(b, comma)) << k;
        quotes |= (unsigned long long)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(b, quote)) << k;
        stops |= (unsigned long long)(unsigned)_mm_movemask_epi8(stop) << k;
    }
    masks->Commas = commas;
    masks->Quotes = quotes;
    masks->Stops = stops;
#else
    masks->Commas = masks->Quotes = masks->Stops = 0;
    for (int k = 0; k < 64; k++) {
        unsigned long long bit = 1ull << k;
        if (bytes[k] == ',')
            masks->Commas |= bit;
        else if (bytes[k] == '"')
            masks->Quotes |= bit;
        else if ((unsigned char)bytes[k] <= 13)
            masks->Stops |= bit;
    }
#endif
}

// Bits of the first 16 bytes that are one of two others: "." and nothing
// for the symbol's end, "," and " " for the shares figure.
[[gnu::always_inline]] static inline unsigned MatchSixteen(const char* bytes, char a, char b)
{
#if PARSER_SSE2
    __m128i v = _mm_loadu_si128((const __m128i*)bytes);
    return (unsigned)_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v, _mm_set1_epi8(b))));
#else
    unsigned bits = 0;
    for (int k = 0; k < 16; k++)
        bits |= (unsigned)(bytes[k] == a || bytes[k] == b) << k;
    return bits;
#endif
}

// Bits of the first 16 bytes that no symbol of a request may hold: below
// 0x21, 0x7F and above, and the double quote.
[[gnu::always_inline]] static inline unsigned OddSymbolBytes(const char* bytes)
{
#if PARSER_SSE2
    __m128i v = _mm_loadu_si128((const __m128i*)bytes);
    // Signed, bytes from 0x80 on are below 0x21 too.
    __m128i odd = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x21)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
    return (unsigned)_mm_movemask_epi8(odd);
#else
    unsigned bits = 0;
    for (int k = 0; k < 16; k++) {
        unsigned char b = (unsigned char)bytes[k];
        bits |= (unsigned)(b < 0x21 || b >= 0x7F || b == '"') << k;
    }
    return bits;
#endif
}

static inline int LowestBit(unsigned long long bits) { return __builtin_ctzll(bits); }

// For the compiler, which lays the common way out straight.
#define RARELY(condition) __builtin_expect(!!(condition), 0)

// All ones for the first 32 bytes, then zero: read from 32 - count on, it
// keeps the first count bytes of 16.
static const unsigned char KeepBytes[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

#if PARSER_SSE2
// Eight bytes widened by sign extension, the first keep (-12 to 19) of
// them kept and the rest zero.
[[gnu::always_inline]] static inline __m128i WidenEight(const char* from, int keep)
{
    __m128i b =
        _mm_and_si128(_mm_loadl_epi64((const __m128i*)from), _mm_loadl_epi64((const __m128i*)(KeepBytes + 32 - keep)));
    return _mm_unpacklo_epi8(b, _mm_cmpgt_epi8(_mm_setzero_si128(), b));
}

// In a name "#" becomes " "; the two differ in their two low bits only.
[[gnu::always_inline]] static inline __m128i NameUnits(__m128i units)
{
    return _mm_xor_si128(units, _mm_and_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('#')), _mm_set1_epi16(3)));
}
#endif

// A whole field of limit units (10, 11, 15 or 20): count units of the
// bytes at from, widened, then zero; in a name "#" becomes " ". No store
// runs past the field.
[[gnu::always_inline]] static inline void PutField(WCHAR* field, int limit, const char* from, int count, BOOL name)
{
#if PARSER_SSE2
    if (limit == 20) {
        __m128i units[3] = {WidenEight(from, count), WidenEight(from + 8, count - 8),
                            WidenEight(from + 12, count - 12)};
        for (int k = 0; k < 3; k++)
            _mm_storeu_si128((__m128i*)(field + (k < 2 ? 8 * k : 12)), name ? NameUnits(units[k]) : units[k]);
        return;
    }
    // The first 16 units from one load; the field's last eight are
    // shifted together from them.
    __m128i b =
        _mm_and_si128(_mm_loadu_si128((const __m128i*)from), _mm_loadu_si128((const __m128i*)(KeepBytes + 32 - count)));
    __m128i sign = _mm_cmpgt_epi8(_mm_setzero_si128(), b);
    __m128i low = _mm_unpacklo_epi8(b, sign), high = _mm_unpackhi_epi8(b, sign);
    _mm_storeu_si128((__m128i*)field, low);
    if (limit == 10) {
        // Units 8 and 9, the second zero: count is at most 9.
        int eightAndNine = _mm_cvtsi128_si32(high);
        memcpy(field + 8, &eightAndNine, sizeof eightAndNine);
        return;
    }
    __m128i last;
    switch (limit) {
    case 11: last = _mm_or_si128(_mm_srli_si128(low, 6), _mm_slli_si128(high, 10)); break;
    default:  // 15
        last = _mm_or_si128(_mm_srli_si128(low, 14), _mm_slli_si128(high, 2));
        break;
    }
    _mm_storeu_si128((__m128i*)(field + limit - 8), last);
#else
    for (int k = 0; k < limit; k++) {
        WCHAR unit = k < count ? Widen(from[k]) : 0;
        field[k] = name && unit == u'#' ? u' ' : unit;
    }
#endif
}

// The key of a symbol of count (at most 9) bytes at from and a code, as
// KeyOf makes it of the row they would fill. Taken from the widened units
// as they are, not from a field just stored: a load that straddles two
// stores waits for both to reach the cache.
[[gnu::always_inline]] static inline QuoteKey SymbolKey(const char* from, int count, WCHAR code)
{
    QuoteKey key;
#if PARSER_SSE2
    __m128i b =
        _mm_and_si128(_mm_loadu_si128((const __m128i*)from), _mm_loadu_si128((const __m128i*)(KeepBytes + 32 - count)));
    __m128i sign = _mm_cmpgt_epi8(_mm_setzero_si128(), b);
    __m128i low = _mm_unpacklo_epi8(b, sign);
    key.Words[0] = (unsigned long long)_mm_cvtsi128_si64(low);
    key.Words[1] = (unsigned long long)_mm_cvtsi128_si64(_mm_unpackhi_epi64(low, low));
    key.Words[2] = (unsigned short)_mm_cvtsi128_si32(_mm_unpackhi_epi8(b, sign)) | (unsigned long long)code << 32;
#else
    WCHAR symbol[10];
    PutField(symbol, 10, from, count, FALSE);
    memcpy(key.Words, symbol, 2 * sizeof key.Words[0]);
    key.Words[2] = symbol[8] | (unsigned long long)code << 32;
#endif
    return key;
}

static_assert(sizeof(QuoteRecord::SharesOut) == 15 * sizeof(WCHAR), "the shares figure's stores fill 15 units");

// The shares figure of 16 bytes or fewer into its 15 units: the bytes that
// are neither "," nor " " nor a quote, the first 14 of them, then zero.
// Each byte dropped is closed up by moving those after it down one place,
// from the last to the first, so a figure takes a step for each of its
// separators rather than one for each of its digits. FALSE for a longer
// figure, which the caller takes a piece at a time.
[[gnu::always_inline]] static inline BOOL PutShares(WCHAR* field, const char* from, int count)
{
#if PARSER_SSE2
    if (count > 16)
        return FALSE;
    __m128i bytes = _mm_loadu_si128((const __m128i*)from);
    unsigned drop = (MatchSixteen(from, ',', ' ') | MatchSixteen(from, '"', '"')) & ((1u << count) - 1);
    int kept = count - __builtin_popcount(drop);
    while (drop != 0) {
        int at = 31 - __builtin_clz(drop);
        __m128i below = _mm_loadu_si128((const __m128i*)(KeepBytes + 32 - at));
        bytes = _mm_or_si128(_mm_and_si128(below, bytes), _mm_andnot_si128(below, _mm_srli_si128(bytes, 1)));
        drop &= ~(1u << at);
    }
    if (kept > 14)
        kept = 14;
    bytes = _mm_and_si128(bytes, _mm_loadu_si128((const __m128i*)(KeepBytes + 32 - kept)));
    __m128i sign = _mm_cmpgt_epi8(_mm_setzero_si128(), bytes);
    __m128i low = _mm_unpacklo_epi8(bytes, sign), high = _mm_unpackhi_epi8(bytes, sign);
    _mm_storeu_si128((__m128i*)field, low);
    _mm_storeu_si128((__m128i*)(field + 7), _mm_or_si128(_mm_srli_si128(low, 14), _mm_slli_si128(high, 2)));
    return TRUE;
#else
    return FALSE;
#endif
}

// The walk over a line's commas: the word it is in, that word's commas
// not yet passed, and where the next value starts.
struct CommaWalk {
    const unsigned long long* Words;
    int Count;
    int Word;
    unsigned long long Left;
    int Position;
};

// Stores the next value into its field, or returns FALSE where the line is
// not simple. The value runs to its comma, which must come before the line
// ends; without its quotes, which can only be around it, it holds from one
// unit to its limit, so that the next value starts just past that comma,
// as on the general path.
[[gnu::always_inline]] static inline BOOL TakeValue(const char* line, CommaWalk* walk, WCHAR* field, int limit,
                                                    BOOL name)
{
    while (RARELY(walk->Left == 0)) {
        if (++walk->Word == walk->Count)
            return FALSE;
        walk->Left = walk->Words[walk->Word];
    }
    int p = walk->Position;
    int comma = 64 * walk->Word + LowestBit(walk->Left);
    walk->Left &= walk->Left - 1;
    int lead = line[p] == '"';
    int units = comma - p - lead - (line[comma - 1] == '"');
    if (RARELY(units < 1 || units > limit))
        return FALSE;
    PutField(field, limit, line + p + lead, units < limit ? units : limit - 1, name);
    walk->Position = comma + 1;
    return TRUE;
}

// Takes the values from the Vth on, in the answer's order; FALSE where the
// line is not simple. Each value's field and limit are known here, so each
// store is laid out for its width.
template <int V>
[[gnu::always_inline]] static inline BOOL TakeValues(const char* line, CommaWalk* walk, QuoteRecord* target)
{
    if constexpr (V == ANSWER_VALUES) {
        return TRUE;
    } else {
        constexpr AnswerValue value = AnswerValues.Values[V];
        static_assert(value.Limit == 10 || value.Limit == 11 || value.Limit == 15 || value.Limit == 20,
                      "PutField stores fields of 10, 11, 15 and 20 units");
        return TakeValue(line, walk, (WCHAR*)((BYTE*)target + value.Offset), value.Limit,
                         value.Offset == offsetof(QuoteRecord, CoName)) &&
               TakeValues<V + 1>(line, walk, target);
    }
}

// Parses a simple line straight into its row and returns where it ends:
// its CR or LF, or the end of the data, counted from its start. For any
// other line returns -1; it may then have written values of the row its
// key names, which the general path writes whole again. available counts
// the answer's bytes from the line's start.
static int ParseSimpleLine(const char* line, DWORD available)
{
    // The commas and quotes up to the line's first stop. The byte at 0,
    // the symbol's opening quote, is skipped whatever it is. Every other
    // quote must be just after a comma or just before one or the line's
    // end; a quote inside a value goes the general way.
    unsigned long long commaWords[SIMPLE_WORDS];
    unsigned long long quotes = 0;        // the last word's, those not just after a comma
    unsigned long long inside = 0;        // quotes next to no comma
    unsigned long long lastCommas = 0;    // the word before's
    unsigned long long symbolQuotes = 0;  // the first word's
    int words = 0;
    int lineEnd;
    for (;;) {
        if (words == SIMPLE_WORDS)
            return -1;
        ByteMasks m;
        ScanBytes(line + 64 * words, &m);
        if (words == 0) {
            m.Stops &= ~1ull;
            m.Quotes &= ~1ull;
            symbolQuotes = m.Quotes;
        }
        unsigned long long end = m.Stops & (0 - m.Stops);  // the stop's bit, if any
        if (end != 0) {
            m.Commas &= end - 1;
            m.Quotes &= end - 1;
        }
        // The last word's quotes before a comma of this one, or of the
        // line's end.
        inside |= quotes & ~(lastCommas >> 1 | m.Commas << 63 | (end & 1) << 63);
        quotes = m.Quotes & ~(m.Commas << 1 | lastCommas >> 63);
        commaWords[words++] = m.Commas;
        lastCommas = m.Commas;
        if (end != 0) {
            inside |= quotes & ~(m.Commas >> 1 | end >> 1);
            lineEnd = 64 * (words - 1) + LowestBit(end);
            break;
        }
    }
    // Another control byte, or a zero that would end the line's text.
    if (inside != 0 || (line[lineEnd] != '\r' && line[lineEnd] != '\n' && (DWORD)lineEnd < available))
        return -1;

    // The symbol: byte 1 whatever it is, then up to a "." or a quote; cut
    // as a row holds it.
    unsigned long long ends = ((unsigned long long)MatchSixteen(line, '.', '.') | symbolQuotes) & ~3ull;
    if (ends == 0)
        return -1;
    int end = LowestBit(ends);
    int symbolBytes = end - 1;
    if (symbolBytes > 10 || end >= lineEnd || (commaWords[0] & ((1ull << end) - 2)) != 0)
        return -1;
    // A symbol no request could carry goes the general way, which stores
    // nothing of its line.
    if (RARELY((OddSymbolBytes(line) & ((1u << end) - 2)) != 0))
        return -1;
    int symbolUnits = symbolBytes < 10 ? symbolBytes : 9;
    WCHAR code;
    int p;  // where the values start
    if (line[end] == '"') {
        if (line[end + 1] != ',')
            return -1;
        code = u'U';
        p = end + 2;
    } else {
        unsigned long long closes = symbolQuotes & ~((2ull << end) - 1);
        if (closes == 0)
            return -1;
        int close = LowestBit(closes);
        if (close - end - 1 > 3 || (commaWords[0] & ((1ull << close) - (2ull << end))) != 0 || line[close + 1] != ',')
            return -1;
        WCHAR suffix[5] = {0, 0, 0, 0, 0};
        for (int k = end + 1; k < close; k++)
            suffix[k - end - 1] = Widen(line[k]);
        int row = ExchangeOfSuffix(suffix);
        if (row < 0)
            return -1;
        code = ExchangeTable[row].Code[0];
        p = close + 2;
    }
    if (p > lineEnd)
        return -1;

    // The row, through the index. A key not yet in the table takes the
    // values in a scratch record first, so that a line found not simple
    // adds no row.
    QuoteKey key = SymbolKey(line + 1, symbolUnits, code);
    QuoteRecord scratch;
    QuoteRecord* target = &scratch;
    int slot = FindKeySlot(&key);
    if (QuoteIndex[slot] != 0) {
        target = &QuoteTable[QuoteIndex[slot] - 1];
        QuoteRowMatched = TRUE;
    }

    // In the answer's order, which differs from the record's.
    CommaWalk walk = {commaWords, words, 0, commaWords[0] & (~0ull << p), p};
    if (!TakeValues<0>(line, &walk, target))
        return -1;
    p = walk.Position;

    // The shares figure, to the line's end: its first 14 units that are
    // neither "," nor " " nor a dropped quote.
    if (!PutShares(target->SharesOut, line + p, lineEnd - p)) {
        WCHAR* out = target->SharesOut;
        memset(out, 0, sizeof target->SharesOut);
        int kept = 0;
        for (; p < lineEnd && kept < 14; p += 16) {
            unsigned keep = ~MatchSixteen(line + p, ',', ' ') & ~MatchSixteen(line + p, '"', '"');
            keep &= lineEnd - p < 16 ? (1u << (lineEnd - p)) - 1 : 0xFFFFu;
            for (; keep != 0 && kept < 14; keep &= keep - 1)
                out[kept++] = Widen(line[p + LowestBit(keep)]);
        }
    }

    if (target == &scratch) {
        WCHAR symbol[10];
        PutField(symbol, 10, line + 1, symbolUnits, FALSE);
        WCHAR codeText[2] = {code, 0};
        target = TargetRow(symbol, codeText, &key);
        if (target == nullptr)
            return lineEnd;
        CopyValues(target, &scratch);
    }
    return lineEnd;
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

    // The last lines are read from a copy, so that simple lines may read
    // past the answer's end.
    DWORD tailStart = byteCount > SIMPLE_READ_MAX ? byteCount - SIMPLE_READ_MAX : 0;
    if (byteCount > 0)
        memcpy(AnswerTail, answer + tailStart, byteCount - tailStart);
    memset(AnswerTail + (byteCount - tailStart), 0, SIMPLE_READ_MAX);

    while (d < byteCount) {
        const char* line = d < tailStart ? answer + d : AnswerTail + (d - tailStart);
        // A blank line is no line: only its end, CR LF or one alone, is
        // passed. Taken as a line, its line end would become a symbol and
        // the next line's values that row's.
        if (RARELY(line[0] == '\r' || line[0] == '\n')) {
            d += line[0] == '\r' && line[1] == '\n' && d + 1 < byteCount ? 2 : 1;
            continue;
        }
        int simple = ParseSimpleLine(line, byteCount - d);
        if (simple >= 0) {
            d += (DWORD)simple + 2;
            continue;
        }

        // A line that cannot name its row is walked but not stored: an
        // answer cut inside the symbol, a suffix of no exchange, or a
        // symbol too long for the line would otherwise add a row the user
        // never asked for.
        BOOL store = TRUE;

        // Symbol: the byte at d is its opening quote. Neither the symbol
        // nor its suffix runs past the line's end: a line cut there stores
        // nothing, and the next line is read as its own.
        DWORD i = d + 1;
        if (i >= byteCount)
            break;
        DWORD symbol = i;
        if (!IsLineEnd(answer[i])) {
            PutUnit(Widen(answer[i]));
            i++;
        }
        while (i < byteCount && answer[i] != '.' && answer[i] != '"' && !IsLineEnd(answer[i])) {
            PutUnit(Widen(answer[i]));
            i++;
        }
        if (i >= byteCount)
            break;
        if (IsLineEnd(answer[i])) {
            d = i + 2;
            ClearQuoteLine();
            continue;
        }
        // A symbol no request could carry would stop every refresh after
        // it: the service refuses a request that holds it.
        if (!IsRequestSymbol(answer + symbol, i - symbol))
            store = FALSE;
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
            while (end < byteCount && answer[end] != '"' && !IsLineEnd(answer[end])) {
                if (n < 4)
                    suffix[n++] = Widen(answer[end]);
                end++;
            }
            if (end < byteCount && IsLineEnd(answer[end])) {
                d = end + 2;
                ClearQuoteLine();
                continue;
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

    // The shares figure starts right after the last unit of the name.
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
