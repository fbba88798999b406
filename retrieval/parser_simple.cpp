// The answer parser's simple lines: most lines of an answer read straight
// into their rows, 64 bytes judged at a time with SSE2 where the machine
// has it, else with the portable loops beside each step.
#include "retrieval/parser_internal.h"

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
// the last lines of an answer are read from AnswerTail, a copy where zero
// bytes after the answer read as the end of the data.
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
    __m128i odd =
        _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x21)),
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

// A line's commas, word by word, up to its end: what the simple path
// learns of a line before it stores anything.
struct SimpleLine {
    unsigned long long CommaWords[SIMPLE_WORDS];
    int Words;
    int End;                          // the line's CR or LF, or the end of the data
    unsigned long long SymbolQuotes;  // the quotes of the first word, the one at 0 left out
};

// The commas and quotes up to the line's first stop; FALSE for a line
// that is not simple. The byte at 0, the symbol's opening quote, is
// skipped whatever it is. Every other quote must be just after a comma or
// just before one or the line's end; a quote inside a value goes the
// general way.
[[gnu::always_inline]] static inline BOOL ScanLine(const char* line, DWORD available, SimpleLine* scan)
{
    unsigned long long quotes = 0;      // the last word's, those not just after a comma
    unsigned long long inside = 0;      // quotes next to no comma
    unsigned long long lastCommas = 0;  // the word before's
    int words = 0;
    for (;;) {
        if (words == SIMPLE_WORDS)
            return FALSE;
        ByteMasks m;
        ScanBytes(line + 64 * words, &m);
        if (words == 0) {
            m.Stops &= ~1ull;
            m.Quotes &= ~1ull;
            scan->SymbolQuotes = m.Quotes;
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
        scan->CommaWords[words++] = m.Commas;
        lastCommas = m.Commas;
        if (end != 0) {
            inside |= quotes & ~(m.Commas >> 1 | end >> 1);
            scan->End = 64 * (words - 1) + LowestBit(end);
            break;
        }
    }
    scan->Words = words;
    // Another control byte, or a zero that would end the line's text.
    int lineEnd = scan->End;
    return inside == 0 && (line[lineEnd] == '\r' || line[lineEnd] == '\n' || (DWORD)lineEnd >= available);
}

// The key a simple line names.
struct SimpleKey {
    int SymbolUnits;  // from byte 1, cut as a row holds the symbol
    WCHAR Code;
    int Values;  // where the values start
};

// The symbol, byte 1 whatever it is, then up to a "." or a quote, and the
// exchange of its suffix; FALSE for a line that is not simple.
[[gnu::always_inline]] static inline BOOL ReadKey(const char* line, const SimpleLine* scan, SimpleKey* key)
{
    unsigned long long ends = ((unsigned long long)MatchSixteen(line, '.', '.') | scan->SymbolQuotes) & ~3ull;
    if (ends == 0)
        return FALSE;
    int end = LowestBit(ends);
    int symbolBytes = end - 1;
    if (symbolBytes > 10 || end >= scan->End || (scan->CommaWords[0] & ((1ull << end) - 2)) != 0)
        return FALSE;
    // A symbol no request could carry goes the general way, which stores
    // nothing of its line.
    if (RARELY((OddSymbolBytes(line) & ((1u << end) - 2)) != 0))
        return FALSE;
    key->SymbolUnits = symbolBytes < 10 ? symbolBytes : 9;
    if (line[end] == '"') {
        if (line[end + 1] != ',')
            return FALSE;
        key->Code = u'U';
        key->Values = end + 2;
    } else {
        unsigned long long closes = scan->SymbolQuotes & ~((2ull << end) - 1);
        if (closes == 0)
            return FALSE;
        int close = LowestBit(closes);
        if (close - end - 1 > 3 || (scan->CommaWords[0] & ((1ull << close) - (2ull << end))) != 0 ||
            line[close + 1] != ',')
            return FALSE;
        WCHAR suffix[5] = {0, 0, 0, 0, 0};
        for (int k = end + 1; k < close; k++)
            suffix[k - end - 1] = Widen(line[k]);
        int row = ExchangeOfSuffix(suffix);
        if (row < 0)
            return FALSE;
        key->Code = ExchangeTable[row].Code[0];
        key->Values = close + 2;
    }
    return key->Values <= scan->End;
}

// The shares figure, from p to the line's end: its first 14 units that
// are neither "," nor " " nor a dropped quote.
[[gnu::always_inline]] static inline void TakeShares(WCHAR* field, const char* line, int p, int lineEnd)
{
    if (PutShares(field, line + p, lineEnd - p))
        return;
    memset(field, 0, sizeof(QuoteRecord::SharesOut));
    int kept = 0;
    for (; p < lineEnd && kept < 14; p += 16) {
        unsigned keep = ~MatchSixteen(line + p, ',', ' ') & ~MatchSixteen(line + p, '"', '"');
        keep &= lineEnd - p < 16 ? (1u << (lineEnd - p)) - 1 : 0xFFFFu;
        for (; keep != 0 && kept < 14; keep &= keep - 1)
            field[kept++] = Widen(line[p + LowestBit(keep)]);
    }
}

// Parses a simple line straight into its row and returns where it ends:
// its CR or LF, or the end of the data, counted from its start. For any
// other line returns -1; it may then have written values of the row its
// key names, which the general path writes whole again. available counts
// the answer's bytes from the line's start.
[[gnu::always_inline]] static inline int ParseSimpleLine(const char* line, DWORD available)
{
    SimpleLine scan;
    SimpleKey lineKey;
    if (!ScanLine(line, available, &scan) || !ReadKey(line, &scan, &lineKey))
        return -1;

    // The row, through the index. A key not yet in the table takes the
    // values in a scratch record first, so that a line found not simple
    // adds no row.
    QuoteKey key = SymbolKey(line + 1, lineKey.SymbolUnits, lineKey.Code);
    QuoteRecord scratch;
    QuoteRecord* target = &scratch;
    int slot = FindKeySlot(&key);
    if (QuoteIndex[slot] != 0) {
        target = &QuoteTable[QuoteIndex[slot] - 1];
        QuoteRowMatched = TRUE;
    }

    int p = lineKey.Values;
    CommaWalk walk = {scan.CommaWords, scan.Words, 0, scan.CommaWords[0] & (~0ull << p), p};
    if (!TakeValues<0>(line, &walk, target))
        return -1;
    TakeShares(target->SharesOut, line, walk.Position, scan.End);

    if (target == &scratch) {
        WCHAR symbol[10];
        PutField(symbol, 10, line + 1, lineKey.SymbolUnits, FALSE);
        WCHAR codeText[2] = {lineKey.Code, 0};
        target = TargetRow(symbol, codeText, &key);
        if (target != nullptr)
            CopyValues(target, &scratch);
    }
    return scan.End;
}

// Where the answer's last bytes were copied from.
static DWORD TailStart;

void StartSimpleLines(const char* answer, DWORD byteCount)
{
    TailStart = byteCount > SIMPLE_READ_MAX ? byteCount - SIMPLE_READ_MAX : 0;
    if (byteCount > 0)
        memcpy(AnswerTail, answer + TailStart, byteCount - TailStart);
    memset(AnswerTail + (byteCount - TailStart), 0, SIMPLE_READ_MAX);
}

DWORD ParseSimpleLines(const char* answer, DWORD byteCount, DWORD d)
{
    while (d < byteCount) {
        const char* line = d < TailStart ? answer + d : AnswerTail + (d - TailStart);
        if (RARELY(IsLineEnd(line[0])))
            return d;
        int end = ParseSimpleLine(line, byteCount - d);
        if (end < 0)
            return d;
        d += (DWORD)end + 2;
    }
    return d;
}
