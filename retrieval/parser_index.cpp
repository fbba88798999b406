// The answer parser's row index: the rows in use found through a hash of
// their keys instead of a walk from row 0, while ParseAnswer runs. It is
// built from the table at the start of each call, so rows that others
// added or removed since the last call are seen as they are, and it keeps
// only the first row of a key, which is the row the walk would find.
#include "retrieval/parser_internal.h"

short QuoteIndex[QUOTE_INDEX_SLOTS];
BOOL QuoteIndexInUse;
QuoteKey QuoteKeys[MAX_QUOTES];

// The rows the index was built over; -1 for none.
static int QuoteIndexRows = -1;

// The index of the last call stands while every row holds the key it held
// then, which costs less to check than to build again: each batch of a
// refresh finds the rows the batch before left.
void BuildQuoteIndex()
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

static BOOL RowHasKey(const QuoteRecord* row, LPCWSTR symbol, LPCWSTR code)
{
    return SameUnits(row->Symbol, symbol, 10) && SameUnits(row->Exchange, code, 2);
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

// A new row holds "*" where no answer gives a value.
static void StarUnansweredFields(QuoteRecord* target)
{
    for (int field = 0; field < QUOTE_FIELDS; field++)
        if (QuoteRecordFields[field].Star && QuoteRecordFields[field].AnswerPlace == 0)
            wcscpy(QuoteFieldText(target, field), u"*");
}

QuoteRecord* TargetRow(LPCWSTR symbol, LPCWSTR code, const QuoteKey* key)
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
