// The 50 exchanges a symbol can belong to, and the lookups between their
// quote-service suffix and the one-character code the records store.
#include "exchanges/exchanges.h"

// Index order matters: the combo boxes list the names in this order and
// keep the index as item data, and row 0 is the home exchange, whose
// symbols travel without a suffix.
constexpr ExchangeEntry ExchangeTable[EXCHANGE_COUNT] = {
    {u"USA Major", u"USA", u"U"},
    {u"Canada TSE", u"TO", u"T"},
    {u"Canada Venture", u"V", u"V"},
    {u"USA Chic BOT", u"CBT", u"1"},
    {u"USA CMEX", u"CME", u"2"},
    {u"USA NY NYB", u"NYB", u"3"},
    {u"USA NY CMX", u"CMX", u"4"},
    {u"USA NYMEX", u"NYM", u"5"},
    {u"USA OTC", u"OB", u"6"},
    {u"USA Pink", u"PK", u"7"},
    {u"Argentina", u"BA", u"8"},
    {u"Austria Vienna", u"VA", u"9"},
    {u"Australia", u"AX", u"A"},
    {u"Brazil", u"SA", u"a"},
    {u"China Shanghai", u"SS", u"b"},
    {u"China Shenzen", u"SZ", u"c"},
    {u"Denmark", u"CO", u"d"},
    {u"France", u"PA", u"F"},
    {u"Germany Berlin", u"BE", u"e"},
    {u"Germany Bremen", u"BM", u"f"},
    {u"Germany Dusseldorf", u"DU", u"D"},
    {u"Germany Frankfurt", u"F", u"g"},
    {u"Germany Hamburg", u"HM", u"h"},
    {u"Germany Hanover", u"HA", u"i"},
    {u"Germany Munich", u"MU", u"j"},
    {u"Germany Stuttgart", u"SG", u"k"},
    {u"Germany XETRA", u"DE", u"l"},
    {u"Hong Kong", u"HK", u"m"},
    {u"India Bombay", u"BO", u"n"},
    {u"India National", u"NS", u"o"},
    {u"Indonesia", u"JK", u"p"},
    {u"Israel Tel Aviv", u"TA", u"q"},
    {u"Italy", u"MI", u"I"},
    {u"South Korea (KS)", u"KS", u"r"},
    {u"South Korea KOSDAQ", u"KQ", u"s"},
    {u"Mexico", u"MX", u"t"},
    {u"Netherlands", u"AS", u"u"},
    {u"New Zealand", u"NZ", u"v"},
    {u"Norway Oslo", u"OL", u"w"},
    {u"Singapore", u"SI", u"x"},
    {u"Spain Barcelona", u"BC", u"y"},
    {u"Spain Bilbao", u"BI", u"z"},
    {u"Spain Fixed Inc", u"MF", u"H"},
    {u"Spain C.A.T.S", u"MC", u"K"},
    {u"Spain Stock Exch", u"MA", u"S"},
    {u"Sweden Stockholm", u"ST", u"W"},
    {u"Switzerland", u"SW", u"Z"},
    {u"Taiwan OTC", u"TWO", u"X"},
    {u"Taiwan Stock Exch", u"TW", u"Y"},
    {u"United Kingdom", u"L", u"G"},
};

namespace {

constexpr bool SameText(const WCHAR* a, const WCHAR* b)
{
    while (*a != 0 && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// Every row is filled (a short initialiser list would leave empty rows at
// the end), and codes and suffixes are unique, which the lookups rely on
// when they stop at the first match. "C" must stay free: it is the old
// code of the Canada TSE that CodeToSuffix still accepts.
constexpr bool TableIsSound()
{
    for (int i = 0; i < EXCHANGE_COUNT; i++) {
        const ExchangeEntry& e = ExchangeTable[i];
        if (e.Name[0] == 0 || e.Suffix[0] == 0 || e.Code[0] == 0 || e.Code[1] != 0 || e.Code[0] == u'C')
            return false;
        for (int j = 0; j < i; j++) {
            if (SameText(e.Suffix, ExchangeTable[j].Suffix) || SameText(e.Code, ExchangeTable[j].Code))
                return false;
        }
    }
    return true;
}

}  // namespace

static_assert(sizeof(ExchangeTable) / sizeof(ExchangeTable[0]) == 50, "the exchange table has 50 rows");
static_assert(TableIsSound(), "every exchange row is filled, codes and suffixes are unique");
static_assert(SameText(ExchangeTable[0].Suffix, u"USA") && SameText(ExchangeTable[49].Code, u"G"),
              "row 0 is the home exchange, row 49 the United Kingdom");

// Suffixes are at most 3 characters, so comparing 4 units (terminator
// included) makes this an exact match; the output is left alone when
// nothing matches.
void SuffixToCode(LPCWSTR suffix, LPWSTR code)
{
    for (int i = 0; i < EXCHANGE_COUNT; i++) {
        if (wcsncmp(ExchangeTable[i].Suffix, suffix, 4) == 0)
            wcscpy(code, ExchangeTable[i].Code);
    }
}

// "C" is the code the Canada TSE had in older quote files; it still maps
// to "TO" wherever it turns up.
void CodeToSuffix(LPWSTR suffix, LPCWSTR code)
{
    for (int i = 0; i < EXCHANGE_COUNT; i++) {
        if (wcsncmp(ExchangeTable[i].Code, code, 2) == 0) {
            wcscpy(suffix, ExchangeTable[i].Suffix);
            break;
        }
    }
    if (wcschr(code, u'C') != nullptr)
        wcscpy(suffix, u"TO");
}
