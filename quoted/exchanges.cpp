// The exchange suffixes the service answers for, with the company form its
// made-up names use there.
#include "exchanges.h"

#include <array>
#include <cctype>

namespace quoted {

namespace {

// The handheld's 50 suffixes; "USA" is its home exchange, whose symbols
// normally travel bare.
constexpr std::array<Exchange, 50> kExchanges{{
    {"USA", "Inc"},  {"TO", "Ltd"},   {"V", "Corp"},  {"CBT", "Fut"}, {"CME", "Fut"}, {"NYB", "Fut"},
    {"CMX", "Fut"},  {"NYM", "Fut"},  {"OB", "Inc"},  {"PK", "Inc"},  {"BA", "SA"},   {"VA", "AG"},
    {"AX", "Ltd"},   {"SA", "SA"},    {"SS", "Co"},   {"SZ", "Co"},   {"CO", "A/S"},  {"PA", "SA"},
    {"BE", "AG"},    {"BM", "AG"},    {"DU", "AG"},   {"F", "AG"},    {"HM", "AG"},   {"HA", "AG"},
    {"MU", "AG"},    {"SG", "AG"},    {"DE", "AG"},   {"HK", "Ltd"},  {"BO", "Ltd"},  {"NS", "Ltd"},
    {"JK", "Tbk"},   {"TA", "Ltd"},   {"MI", "SpA"},  {"KS", "Co"},   {"KQ", "Co"},   {"MX", "SAB"},
    {"AS", "NV"},    {"NZ", "Ltd"},   {"OL", "ASA"},  {"SI", "Ltd"},  {"BC", "SA"},   {"BI", "SA"},
    {"MF", "SA"},    {"MC", "SA"},    {"MA", "SA"},   {"ST", "AB"},   {"SW", "AG"},   {"TWO", "Co"},
    {"TW", "Co"},    {"L", "PLC"},
}};

}  // namespace

const Exchange* findExchange(std::string_view suffix)
{
    for (const Exchange& e : kExchanges)
        if (suffix == e.suffix)
            return &e;
    return nullptr;
}

bool knownSuffix(std::string_view suffix)
{
    return findExchange(suffix) != nullptr;
}

SymbolParts splitSymbol(std::string_view symbol)
{
    size_t dot = symbol.rfind('.');
    if (dot == std::string_view::npos)
        return {symbol, {}, true};
    std::string_view suffix = symbol.substr(dot + 1);
    if (dot == 0 || !knownSuffix(suffix))
        return {symbol, {}, false};
    return {symbol.substr(0, dot), suffix, true};
}

std::string symbolKey(std::string_view symbol)
{
    SymbolParts parts = splitSymbol(symbol);
    std::string key;
    for (char c : parts.root)
        key += char(std::toupper(static_cast<unsigned char>(c)));
    if (!parts.suffix.empty() && parts.suffix != "USA") {
        key += '.';
        key += parts.suffix;
    }
    return key;
}

}  // namespace quoted
