// The exchange table's lookups between suffix and code.
#include "exchanges/exchanges.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Ascii(const WCHAR* text)
{
    std::string out;
    for (; *text != 0; text++)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

struct Case {
    const char16_t* input;
    const char* expected;  // nullptr: the output is left untouched
};

const char* kUntouched = "untouched";

TEST(ExchangeTable, CodeToSuffix)
{
    const Case cases[] = {
        {u"T", "TO"}, {u"C", "TO"},  {u"U", "USA"}, {u"E", nullptr}, {u"a", "SA"},   {u"A", "AX"},
        {u"G", "L"},  {u"X", "TWO"}, {u"Y", "TW"},  {u"1", "CBT"},   {u"", nullptr}, {u"UU", nullptr},
    };
    for (const Case& c : cases) {
        WCHAR suffix[10] = u"untouched";
        CodeToSuffix(suffix, c.input);
        EXPECT_EQ(Ascii(suffix), c.expected ? c.expected : kUntouched) << "code \"" << Ascii(c.input) << "\"";
    }
}

TEST(ExchangeTable, SuffixToCodeMatchesWholeSuffixOnly)
{
    const Case cases[] = {
        {u"TWO", "X"},     {u"TW", "Y"},       {u"TO", "T"},  {u"T", nullptr}, {u"to", nullptr}, {u"", nullptr},
        {u"TOX", nullptr}, {u"TWOX", nullptr}, {u"USA", "U"}, {u"L", "G"},     {u"SA", "a"},     {u"AX", "A"},
    };
    for (const Case& c : cases) {
        WCHAR code[10] = u"untouched";
        SuffixToCode(c.input, code);
        EXPECT_EQ(Ascii(code), c.expected ? c.expected : kUntouched) << "suffix \"" << Ascii(c.input) << "\"";
    }
}

// Every row's suffix leads back to its own code and the code to the
// suffix, so no row shadows another in either direction.
TEST(ExchangeTable, EveryRowRoundTrips)
{
    for (int i = 0; i < EXCHANGE_COUNT; i++) {
        const ExchangeEntry& e = ExchangeTable[i];
        WCHAR code[2] = {0, 0};
        SuffixToCode(e.Suffix, code);
        EXPECT_EQ(Ascii(code), Ascii(e.Code)) << "row " << i << " " << Ascii(e.Name);
        WCHAR suffix[4] = {0, 0, 0, 0};
        CodeToSuffix(suffix, e.Code);
        EXPECT_EQ(Ascii(suffix), Ascii(e.Suffix)) << "row " << i << " " << Ascii(e.Name);
    }
}

// The stock entry dialogs store the code of the chosen index; the views
// show the suffix. Spot checks of the fixed positions the files rely on.
TEST(ExchangeTable, FixedPositions)
{
    struct Row {
        int index;
        const char* name;
        const char* suffix;
        const char* code;
    } rows[] = {
        {0, "USA Major", "USA", "U"},          {1, "Canada TSE", "TO", "T"},     {13, "Brazil", "SA", "a"},
        {20, "Germany Dusseldorf", "DU", "D"}, {43, "Spain C.A.T.S", "MC", "K"}, {47, "Taiwan OTC", "TWO", "X"},
        {49, "United Kingdom", "L", "G"},
    };
    for (const Row& r : rows) {
        const ExchangeEntry& e = ExchangeTable[r.index];
        EXPECT_EQ(Ascii(e.Name), r.name) << "row " << r.index;
        EXPECT_EQ(Ascii(e.Suffix), r.suffix) << "row " << r.index;
        EXPECT_EQ(Ascii(e.Code), r.code) << "row " << r.index;
    }
    WCHAR suffix[4] = {0};
    CodeToSuffix(suffix, ExchangeTable[49].Code);
    EXPECT_EQ(Ascii(suffix), "L");
}

}  // namespace
