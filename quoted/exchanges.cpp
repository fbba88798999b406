// The exchange suffixes the service answers for, with the company form its
// made-up names use there.
#include "exchanges.h"

#include <array>
#include <cctype>

namespace quoted {

namespace {

// The handheld's 50 suffixes, in its order and with its names; "USA" is
// its home exchange, whose symbols normally travel bare.
constexpr std::array<Exchange, 50> kExchanges{{
    {"USA", "Inc", "USA Major"},
    {"TO", "Ltd", "Canada TSE"},
    {"V", "Corp", "Canada Venture"},
    {"CBT", "Fut", "USA Chic BOT"},
    {"CME", "Fut", "USA CMEX"},
    {"NYB", "Fut", "USA NY NYB"},
    {"CMX", "Fut", "USA NY CMX"},
    {"NYM", "Fut", "USA NYMEX"},
    {"OB", "Inc", "USA OTC"},
    {"PK", "Inc", "USA Pink"},
    {"BA", "SA", "Argentina"},
    {"VA", "AG", "Austria Vienna"},
    {"AX", "Ltd", "Australia"},
    {"SA", "SA", "Brazil"},
    {"SS", "Co", "China Shanghai"},
    {"SZ", "Co", "China Shenzen"},
    {"CO", "A/S", "Denmark"},
    {"PA", "SA", "France"},
    {"BE", "AG", "Germany Berlin"},
    {"BM", "AG", "Germany Bremen"},
    {"DU", "AG", "Germany Dusseldorf"},
    {"F", "AG", "Germany Frankfurt"},
    {"HM", "AG", "Germany Hamburg"},
    {"HA", "AG", "Germany Hanover"},
    {"MU", "AG", "Germany Munich"},
    {"SG", "AG", "Germany Stuttgart"},
    {"DE", "AG", "Germany XETRA"},
    {"HK", "Ltd", "Hong Kong"},
    {"BO", "Ltd", "India Bombay"},
    {"NS", "Ltd", "India National"},
    {"JK", "Tbk", "Indonesia"},
    {"TA", "Ltd", "Israel Tel Aviv"},
    {"MI", "SpA", "Italy"},
    {"KS", "Co", "South Korea (KS)"},
    {"KQ", "Co", "South Korea KOSDAQ"},
    {"MX", "SAB", "Mexico"},
    {"AS", "NV", "Netherlands"},
    {"NZ", "Ltd", "New Zealand"},
    {"OL", "ASA", "Norway Oslo"},
    {"SI", "Ltd", "Singapore"},
    {"BC", "SA", "Spain Barcelona"},
    {"BI", "SA", "Spain Bilbao"},
    {"MF", "SA", "Spain Fixed Inc"},
    {"MC", "SA", "Spain C.A.T.S"},
    {"MA", "SA", "Spain Stock Exch"},
    {"ST", "AB", "Sweden Stockholm"},
    {"SW", "AG", "Switzerland"},
    {"TWO", "Co", "Taiwan OTC"},
    {"TW", "Co", "Taiwan Stock Exch"},
    {"L", "PLC", "United Kingdom"},
}};

}  // namespace

// The match is exact and case-sensitive, so "TO" is found and "to" is not. The pointer leads into
// the constant table, so it stays valid for the whole run and the caller never frees it.
const Exchange* findExchange(std::string_view suffix)
{
    // Every suffix has one to three characters: most lookups end at the
    // length or the first character.
    if (suffix.empty() || suffix.size() > 3)
        return nullptr;
    // suffix[0] may be read here only because the empty suffix was turned away above.
    for (const Exchange& e : kExchanges)
        if (e.suffix[0] == suffix[0] && suffix == e.suffix)
            return &e;
    return nullptr;
}

std::span<const Exchange> allExchanges() { return kExchanges; }

bool knownSuffix(std::string_view suffix) { return findExchange(suffix) != nullptr; }

// The parts are views into the caller's text, which must outlive them. On refusal the root holds
// the whole symbol and ok is false.
SymbolParts splitSymbol(std::string_view symbol)
{
    // The last dot counts, so a root may hold dots itself: "A.B.TO" gives "A.B" and "TO".
    size_t dot = symbol.rfind('.');
    // A bare symbol is accepted without a suffix, even an empty one, so callers check for
    // emptiness themselves.
    if (dot == std::string_view::npos)
        return {symbol, {}, true};
    std::string_view suffix = symbol.substr(dot + 1);
    // This refuses ".TO" for its missing root, and "ABC." because an empty suffix is never known.
    if (dot == 0 || !knownSuffix(suffix))
        return {symbol, {}, false};
    return {symbol.substr(0, dot), suffix, true};
}

// Gives one key to the spellings of a symbol: "abc" and "ABC.USA" both become "ABC", while
// "abc.TO" becomes "ABC.TO". It does not pass on ok, so AskedSymbols::note checks splitSymbol
// first.
std::string symbolKey(std::string_view symbol)
{
    SymbolParts parts = splitSymbol(symbol);
    std::string key;
    // toupper is undefined for negative values, hence the cast.
    for (char c : parts.root)
        key += char(std::toupper(static_cast<unsigned char>(c)));
    // The suffix needs no upper-casing, having matched the table exactly.
    if (!parts.suffix.empty() && parts.suffix != "USA") {
        key += '.';
        key += parts.suffix;
    }
    return key;
}

}  // namespace quoted
