// The answer parser's insides, shared by its three files and by no one
// else: the driver and the general path (parser.cpp), the row index
// (parser_index.cpp) and the simple lines (parser_simple.cpp).
#pragma once

#include "exchanges/exchanges.h"
#include "retrieval/parser.h"
#include "watchlist/quotes.h"

// For the compiler, which lays the common way out straight.
#define RARELY(condition) __builtin_expect(!!(condition), 0)

// Answer bytes become units by sign extension, as the handheld's char did.
inline WCHAR Widen(char byte) { return (WCHAR)(SHORT)(signed char)byte; }

inline BOOL IsLineEnd(char byte) { return byte == '\r' || byte == '\n'; }

inline int LowestBit(unsigned long long bits) { return __builtin_ctzll(bits); }

// Words of bytes and units are read and written with the first of them
// lowest, as a little-endian machine keeps them.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the answer parser reads and writes words little-endian"
#endif

// wcsncmp's equality: the same units up to a terminator or n of them.
inline BOOL SameUnits(LPCWSTR a, LPCWSTR b, int n)
{
    for (int i = 0; i < n; i++) {
        if (a[i] != b[i])
            return FALSE;
        if (a[i] == 0)
            break;
    }
    return TRUE;
}

// The exchange of a suffix, or -1. Only the first 4 units take part in the
// comparison, which is exact because no suffix of the table is longer
// than 3.
inline int ExchangeOfSuffix(LPCWSTR suffix)
{
    for (int row = 0; row < EXCHANGE_COUNT; row++)
        if (ExchangeTable[row].Suffix[0] == suffix[0] && SameUnits(ExchangeTable[row].Suffix, suffix, 4))
            return row;
    return -1;
}

// ------------------------------------------------------------ the values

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

constexpr AnswerValueList MakeAnswerValues()
{
    AnswerValueList list = {};
    for (const QuoteRecordField& field : QuoteRecordFields)
        if (field.AnswerPlace > 1 && field.AnswerPlace < QuoteAnswerPlaces())
            list.Values[field.AnswerPlace - 2] = {field.Offset, field.Width};
    return list;
}
inline constexpr AnswerValueList AnswerValues = MakeAnswerValues();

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

constexpr FieldRunList MakeValueRuns()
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
inline constexpr FieldRunList ValueRuns = MakeValueRuns();

inline void ClearValues(QuoteRecord* target)
{
    for (int run = 0; run < ValueRuns.Count; run++)
        memset((BYTE*)target + ValueRuns.Runs[run].Start, 0, ValueRuns.Runs[run].End - ValueRuns.Runs[run].Start);
}

inline void CopyValues(QuoteRecord* target, const QuoteRecord* from)
{
    for (int run = 0; run < ValueRuns.Count; run++)
        memcpy((BYTE*)target + ValueRuns.Runs[run].Start, (const BYTE*)from + ValueRuns.Runs[run].Start,
               ValueRuns.Runs[run].End - ValueRuns.Runs[run].Start);
}

// ------------------------------------------------------------ the row index

// While ParseAnswer runs, the rows in use are found through a hash of
// their keys instead of a walk from row 0 (parser_index.cpp).
#define QUOTE_INDEX_BITS 11
#define QUOTE_INDEX_SLOTS (1 << QUOTE_INDEX_BITS)
extern short QuoteIndex[QUOTE_INDEX_SLOTS];  // row + 1; 0 for a free slot
extern BOOL QuoteIndexInUse;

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
extern QuoteKey QuoteKeys[MAX_QUOTES];

// Flags of the zero units of a word of four: the lowest one is exact.
inline unsigned long long ZeroUnits(unsigned long long w)
{
    return (w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull;
}

// Free of branches, since the symbols differ in length from row to row.
inline QuoteKey KeyOf(LPCWSTR symbol, LPCWSTR code)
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

inline BOOL SameKey(const QuoteKey* a, const QuoteKey* b)
{
    return ((a->Words[0] ^ b->Words[0]) | (a->Words[1] ^ b->Words[1]) | (a->Words[2] ^ b->Words[2])) == 0;
}

inline unsigned KeySlot(const QuoteKey* key)
{
    unsigned long long h = key->Words[0] * 0x9E3779B97F4A7C15ull + key->Words[1] * 0xC2B2AE3D27D4EB4Full +
                           key->Words[2] * 0x165667B19E3779F9ull;
    return (unsigned)(h >> (64 - QUOTE_INDEX_BITS));  // the top bits, which every bit of the key reaches
}

// The slot that holds the first row of a key, or the free slot it would
// take.
inline int FindKeySlot(const QuoteKey* key)
{
    int slot = (int)KeySlot(key);
    while (QuoteIndex[slot] != 0 && !SameKey(&QuoteKeys[QuoteIndex[slot] - 1], key))
        slot = (slot + 1) & (QUOTE_INDEX_SLOTS - 1);
    return slot;
}

// Builds the index over the rows in use, or keeps the last one while it
// still stands.
void BuildQuoteIndex();

// The row a line's key names: the first row that holds the key, which
// raises QuoteRowMatched; else the first row not in use, which takes the
// key; NULL when every row is in use.
QuoteRecord* TargetRow(LPCWSTR symbol, LPCWSTR code, const QuoteKey* key);

// ------------------------------------------------------------ simple lines

// Copies the answer's last bytes where simple lines may read past them,
// before the first line of an answer is parsed (parser_simple.cpp).
void StartSimpleLines(const char* answer, DWORD byteCount);
// Parses the simple lines from d on, each straight into its row, and
// returns where the first line that is not simple (a blank line too)
// starts, or where the answer ends.
DWORD ParseSimpleLines(const char* answer, DWORD byteCount, DWORD d);
