// Fuzz entry for the answer parser: any bytes, as a quote service might
// send them, against a table that the first byte fills to some depth. The
// parser may change values but never a row's keys, never the order of the
// rows, and never a field's terminator; a row it adds has a symbol that a
// request can carry.
#include "retrieval/parser.h"
#include "watchlist/quotes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void SetKeys(QuoteRecord& r, int i)
{
    r = QuoteRecord{};
    // Symbols the answers of the corpus use, then made-up ones.
    static const char16_t* const kKnown[] = {u"MSFT", u"IBM", u"^DJI", u"RY"};
    static const char16_t kCodes[] = {u'U', u'U', u'U', u'T'};
    if (i < 4) {
        for (int k = 0; kKnown[i][k]; k++)
            r.Symbol[k] = kKnown[i][k];
        r.Exchange[0] = kCodes[i];
    } else {
        r.Symbol[0] = u'S';
        r.Symbol[1] = WCHAR(u'A' + i / 26 % 26);
        r.Symbol[2] = WCHAR(u'A' + i % 26);
        r.Exchange[0] = u'U';
    }
    r.Reserved[0] = u'*';
}

// Every field, as the record's table lists them, terminated.
bool RecordSound(const QuoteRecord& r)
{
    for (const QuoteRecordField& field : QuoteRecordFields) {
        const WCHAR* text = reinterpret_cast<const WCHAR*>(reinterpret_cast<const unsigned char*>(&r) + field.Offset);
        if (std::find(text, text + field.Width, 0) == text + field.Width)
            return false;
    }
    return true;
}

// Every unit printable ASCII but the double quote.
bool RequestSymbol(const WCHAR (&symbol)[10])
{
    for (size_t i = 0; i < 10 && symbol[i] != 0; i++)
        if (symbol[i] < 0x21 || symbol[i] >= 0x7F || symbol[i] == u'"')
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The handheld never hands over more than its 16 KB buffer holds.
    if (size == 0 || size > 16384)
        return 0;
    int filled = data[0] <= 200 ? data[0] : data[0] % 8;
    for (int i = 0; i < MAX_QUOTES; i++) {
        if (i < filled)
            SetKeys(QuoteTable[i], i);
        else
            QuoteTable[i] = QuoteRecord{};
    }
    static QuoteRecord before[MAX_QUOTES];
    std::memcpy(before, QuoteTable, sizeof QuoteTable);

    ParseAnswer(reinterpret_cast<const char*>(data + 1), DWORD(size - 1));

    bool ended = false;
    for (int i = 0; i < MAX_QUOTES; i++) {
        const QuoteRecord& r = QuoteTable[i];
        if (!RecordSound(r))
            abort();
        if (i < filled && (std::memcmp(r.Symbol, before[i].Symbol, sizeof r.Symbol) != 0 ||
                           std::memcmp(r.Exchange, before[i].Exchange, sizeof r.Exchange) != 0 ||
                           std::memcmp(r.Reserved, before[i].Reserved, sizeof r.Reserved) != 0))
            abort();
        if (r.Symbol[0] == 0)
            ended = true;
        else if (ended)
            abort();  // a row in use after an empty one
        else if (i >= filled && !RequestSymbol(r.Symbol))
            abort();  // an added row no request could carry
    }
    return 0;
}
