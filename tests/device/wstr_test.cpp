// The device's wide-string routines, checked against the narrow C library
// on the same inputs wherever C has a narrow twin.
#include "winapi.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Copies one char to one 16-bit unit, so an offset in the narrow input equals the offset in the
// widened one. The end-pointer checks below depend on that; it holds as a text conversion only for
// ASCII input.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Units from 0x80 up become '?', so the result keeps its length but not its text. That is enough
// for trace messages and for comparing output that is pure ASCII.
std::string narrow(const std::u16string& s)
{
    std::string r;
    for (char16_t c : s)
        r += c < 0x80 ? char(c) : '?';
    return r;
}

TEST(DeviceWstr, CompareAsUnsignedUnits)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        size_t n;
        int cmp;   // sign of wcscmp
        int ncmp;  // sign of wcsncmp(a, b, n)
    } cases[] = {
        {u"", u"", 5, 0, 0},
        {u"abc", u"abc", 3, 0, 0},
        {u"abc", u"abd", 2, -1, 0},
        {u"abd", u"abc", 3, 1, 1},
        {u"ab", u"abc", 3, -1, -1},
        {u"abc", u"ab", 2, 1, 0},
        {u"A", u"a", 1, -1, -1},
        {u"\u00e9", u"z", 1, 1, 1},
        {u"\xffff", u"\x0001", 1, 1, 1},  // high units are not negative
        {u"x", u"y", 0, -1, 0},
        {u"IBM\0XX", u"IBM\0YY", 6, 0, 0},  // stops at the terminator
    };
    // Reduces a result to -1, 0 or 1, because the C comparison functions promise only the sign of
    // what they return, not its size.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.a) + " vs " + narrow(c.b) + " n=" + std::to_string(c.n));
        EXPECT_EQ(sign(wcscmp(c.a, c.b)), c.cmp);
        EXPECT_EQ(sign(wcsncmp(c.a, c.b, c.n)), c.ncmp);
    }
}

TEST(DeviceWstr, CopyConcatenateSearch)
{
    // The buffer is refilled with '#' before the copies whose extent matters, so a unit that was
    // not written can be told from one that was.
    WCHAR buf[16];
    for (WCHAR& c : buf)
        c = u'#';
    EXPECT_EQ(wcscpy(buf, u"MSFT"), buf);
    EXPECT_EQ(std::u16string(buf), u"MSFT");
    EXPECT_EQ(wcslen(buf), 4u);
    // "MSFT" takes units 0 to 3 and its terminator unit 4; unit 5 must still hold the filler.
    EXPECT_EQ(buf[5], u'#');

    // wcsncpy pads with terminators up to n, and leaves an unterminated
    // copy when the source is n long or longer.
    for (WCHAR& c : buf)
        c = u'#';
    wcsncpy(buf, u"ab", 6);
    // The explicit length of 7 keeps the embedded terminators in the comparison: two letters, four
    // units of padding up to n = 6, then the untouched '#'.
    EXPECT_EQ(std::u16string(buf, 7), std::u16string(u"ab\0\0\0\0#", 7));
    for (WCHAR& c : buf)
        c = u'#';
    wcsncpy(buf, u"abcdefgh", 3);
    // No terminator exists anywhere in the buffer at this point, so it has to be read by count;
    // constructing the string from the bare pointer would run past the array.
    EXPECT_EQ(std::u16string(buf, 4), u"abc#");

    // Gives the buffer a terminator again, which the concatenations need in order to find where to
    // append.
    wcscpy(buf, u"ab");
    wcscat(buf, u"cd");
    EXPECT_EQ(std::u16string(buf), u"abcd");
    // The count limits the units taken from the source, not the total size: "abcd" gains "ef" and
    // then a terminator.
    wcsncat(buf, u"efgh", 2);
    EXPECT_EQ(std::u16string(buf), u"abcdef");
    wcsncat(buf, u"", 4);
    EXPECT_EQ(std::u16string(buf), u"abcdef");

    const WCHAR* s = u"a.b.c";
    EXPECT_EQ(wcschr(s, u'.'), s + 1);
    EXPECT_EQ(wcschr(s, u'z'), nullptr);
    // The terminator counts as part of the string for this search, so looking for it yields the
    // end, five units in.
    EXPECT_EQ(wcschr(s, u'\0'), s + 5);
    EXPECT_EQ(wcsstr(s, u"b.c"), s + 2);
    EXPECT_EQ(wcsstr(s, u""), s);
    EXPECT_EQ(wcsstr(s, u"c.d"), nullptr);
    // A match starts at the first 'a' but fails on the second unit. The search must resume at
    // index 1, not after the units already examined.
    const WCHAR* t = u"aab";
    EXPECT_EQ(wcsstr(t, u"ab"), t + 1);
}

// wcstod must read exactly what strtod reads in the C locale.
TEST(DeviceWstr, WcstodMatchesC)
{
    // Besides plain numbers, these cover text with no number at all (the end stays at the start),
    // an exponent without digits ("1e" is 1 with the end before the 'e'), values beyond the range
    // of double, and the spellings of infinity and NaN.
    const char* inputs[] = {
        "12.5",
        "  -3.25xyz",
        "+7",
        "*",
        "",
        ".",
        ".5",
        "5.",
        "1e3",
        "1e",
        "1e+",
        "2E-2rest",
        "\t\n 42",
        "-",
        "+.e1",
        "0.1",
        "1.23456789012345678",
        "1e400",
        "-1e400",
        "1e-400",
        "inf",
        "-Infinity",
        "INFx",
        "nan",
        "NaN(12)z",
        "nan(",
        "0x10",
        "1,5",
        "999999.99",
        "00012",
        "- 1",
    };
    for (const char* in : inputs) {
        SCOPED_TRACE(std::string("input \"") + in + "\"");
        std::u16string w = widen(in);
        char* cend;
        errno = 0;
        double expected = std::strtod(in, &cend);
        if (std::string(in).rfind("0x", 0) == 0) {  // decimal only: "0x10" is 0 then "x10"
            expected = 0;
            cend = const_cast<char*>(in) + 1;
        }
        // Saved before errno is cleared for the second call, so each routine's error report is
        // judged on its own.
        int expectedErrno = errno;
        WCHAR* wend;
        errno = 0;
        double got = wcstod(w.c_str(), &wend);
        EXPECT_EQ(wend - w.c_str(), cend - in);
        // NaN compares unequal even to itself, so it needs a test of its own.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(got, expected);
            // Equality treats 0.0 and -0.0 as the same, so the sign is checked separately. For
            // "-", where nothing is converted, the result has to be a positive zero.
            EXPECT_EQ(std::signbit(got), std::signbit(expected));
        }
        EXPECT_EQ(errno, expectedErrno);
    }
    EXPECT_EQ(wcstod(u"3.5", nullptr), 3.5);
}

// Sets a locale whose decimal point is a comma: an installed one, or one
// made on the spot. Returns false when neither can be had.
bool setCommaLocale(const std::string& scratch)
{
    // A failed setlocale returns null and leaves the current locale as it was, so the names can
    // simply be tried in turn.
    for (const char* n : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
        if (std::setlocale(LC_NUMERIC, n))
            return true;
    std::string src = scratch + "/comma.src";
    std::FILE* f = std::fopen(src.c_str(), "w");
    if (!f)
        return false;
    std::fputs("LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n", f);
    std::fclose(f);
    // The source defines only LC_NUMERIC; -c makes localedef write its output despite warnings.
    // The command's exit status is not examined beyond -1, since the final setlocale shows whether
    // a usable locale came out.
    std::string cmd = "localedef -c -i " + src + " -f ANSI_X3.4-1968 " + scratch + "/comma >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == -1)
        return false;
    // Must come before the setlocale below, which finds "comma" in the scratch directory through
    // this variable. The caller removes the variable again.
    setenv("LOCPATH", scratch.c_str(), 1);
    return std::setlocale(LC_NUMERIC, "comma") != nullptr;
}

TEST(DeviceWstr, NumbersIgnoreTheUsersLocale)
{
    // mkdtemp overwrites the X's with the name it chose, so this has to be a writable array and
    // not a pointer to a literal.
    char scratch[] = "/tmp/zeb-locale-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    bool set = setCommaLocale(scratch);
    if (set) {
        char check[8];
        // Proves that the C library really prints a comma now. Otherwise the checks below would
        // pass without testing anything.
        std::snprintf(check, sizeof check, "%.1f", 1.5);
        ASSERT_STREQ(check, "1,5") << "the comma locale is not in force";
        WCHAR* end;
        EXPECT_EQ(wcstod(u"1.5", &end), 1.5);
        // A parser that followed the locale would stop at the '.' and return 1, leaving the end
        // pointer short of the terminator.
        EXPECT_EQ(*end, u'\0');
        WCHAR buf[32];
        wsprintfW(buf, u"%.2f", 1234.5);
        EXPECT_EQ(std::u16string(buf), u"1234.50");
    }
    // The locale and the environment belong to the whole process, and other tests here compare
    // against strtod and printf in the C locale. The cleanup precedes the skip because GTEST_SKIP
    // returns from the test.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    std::filesystem::remove_all(scratch);
    if (!set)
        GTEST_SKIP() << "no locale with a decimal comma could be had";
}

TEST(DeviceWstr, IntegersMatchC)
{
    // Base 0 takes the base from the prefix: "0x1F" is 31, "017" is 15, and "08" is octal 0 with
    // the end at the '8'. A prefix with no digit after it, as in "0xg", counts as just the 0. The
    // long decimal inputs sit on either side of the 64-bit limits.
    struct Case {
        const char* in;
        int base;
    } cases[] = {
        {"42", 10},
        {"  -17abc", 10},
        {"+9", 10},
        {"", 10},
        {"-", 10},
        {"x", 10},
        {"0x1F", 0},
        {"0x1F", 16},
        {"1F", 16},
        {"0x", 16},
        {"0xg", 0},
        {"017", 0},
        {"08", 0},
        {"101", 2},
        {"z", 36},
        {"Zz", 36},
        {"12", 1},
        {"12", 37},
        {"9223372036854775807", 10},
        {"9223372036854775808", 10},
        {"-9223372036854775808", 10},
        {"-9223372036854775809", 10},
        {"99999999999999999999999", 10},
        {"18446744073709551615", 10},
        {"18446744073709551616", 10},
        {"-1", 10},
        {"-0x10", 0},
        {"007", 10},
        {" \t12", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("input \"") + c.in + "\" base " + std::to_string(c.base));
        std::u16string w = widen(c.in);
        char* cend;
        WCHAR* wend;
        // For a bad base the C library's end pointer is not dependable
        // (sanitizers scribble on it); ours points at the text as given.
        bool badBase = c.base == 1 || c.base > 36;

        errno = 0;
        long el = std::strtol(c.in, &cend, c.base);
        int eErr = errno;
        errno = 0;
        long gl = wcstol(w.c_str(), &wend, c.base);
        if (badBase)
            cend = const_cast<char*>(c.in);
        EXPECT_EQ(gl, el);
        EXPECT_EQ(wend - w.c_str(), cend - c.in);
        EXPECT_EQ(errno, eErr);

        errno = 0;
        // The same inputs go through the unsigned pair, where a minus sign negates the value in
        // unsigned arithmetic: "-1" gives the largest unsigned long and is not a range error.
        unsigned long eu = std::strtoul(c.in, &cend, c.base);
        eErr = errno;
        errno = 0;
        unsigned long gu = wcstoul(w.c_str(), &wend, c.base);
        if (badBase)
            cend = const_cast<char*>(c.in);
        EXPECT_EQ(gu, eu);
        EXPECT_EQ(wend - w.c_str(), cend - c.in);
        EXPECT_EQ(errno, eErr);
    }
    EXPECT_EQ(_wtoi(u" 123x"), 123);
    EXPECT_EQ(_wtoi(u"-5"), -5);
    EXPECT_EQ(_wtoi(u"abc"), 0);
    // Out-of-range text saturates at the int limits instead of keeping the low 32 bits of a wider
    // result.
    EXPECT_EQ(_wtoi(u"99999999999"), INT_MAX);
    EXPECT_EQ(_wtoi(u"-99999999999"), INT_MIN);
}

TEST(DeviceWstr, Itow)
{
    // Only radix 10 writes a minus sign. In other radices a negative value is written as its
    // 32-bit pattern, so -1 in radix 16 is eight f's.
    struct Case {
        int value;
        int radix;
        const char16_t* out;
    } cases[] = {
        {0, 10, u"0"},
        {7, 10, u"7"},
        {-42, 10, u"-42"},
        {INT_MAX, 10, u"2147483647"},
        {INT_MIN, 10, u"-2147483648"},
        {255, 16, u"ff"},
        {5, 2, u"101"},
        {35, 36, u"z"},
        {-1, 16, u"ffffffff"},
        {-1, 2, u"11111111111111111111111111111111"},
        {8, 8, u"10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " radix " + std::to_string(c.radix));
        // The longest result is 32 binary digits and a terminator, 33 units.
        WCHAR buf[40];
        EXPECT_EQ(_itow(c.value, buf, c.radix), buf);
        EXPECT_EQ(std::u16string(buf), c.out);
    }
}

// Numbers come out as C's printf writes them; texts and characters are
// WCHAR and padded the same way.
TEST(DeviceWstr, Printf)
{
    WCHAR buf[1024];
    struct IntCase {
        const char16_t* fmt;
        long long value;  // passed as a 32-bit int, as the program's LONG and DWORD
        // Null marks the one case whose expected text is built in the loop.
        const char16_t* out;
    } ints[] = {
        {u"%d", -12, u"-12"},
        {u"%d", 0, u"0"},
        {u"%d", INT_MIN, u"-2147483648"},
        {u"%i", INT_MAX, u"2147483647"},
        {u"%u", 0, u"0"},
        {u"%u", 4294967295u, u"4294967295"},
        {u"%ld", -1, u"-1"},
        {u"%i", 5, u"5"},
        {u"%u", 3000000000u, u"3000000000"},
        {u"%ld", 15, u"15"},
        {u"%lu", 4000000000u, u"4000000000"},
        {u"%x", 255, u"ff"},
        {u"%X", 255, u"FF"},
        {u"%1d", 7, u"7"},
        {u"%2d", 7, u" 7"},
        {u"%2d", 123, u"123"},
        {u"%-4d|", 7, u"7   |"},
        {u"%04d", -7, u"-007"},
        {u"%+d", 7, u"+7"},
        {u"% d", 7, u" 7"},
        {u"%c", u'Z', u"Z"},
        {u"%3c", u'\u00e9', u"  \u00e9"},
        {u"%%%d%%", 50, u"%50%"},
        {u"%hd", 65537, u"1"},
        {u"%lx", -1, u"ffffffff"},
        {u"%600d|", 1, nullptr},
        {u"Stock quotes will refresh every %ld minutes", 15, u"Stock quotes will refresh every 15 minutes"},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(narrow(c.fmt));
        // The cast keeps the low 32 bits, so 4294967295 is passed as -1 and %u reads it back as
        // the original number. With %hd only 16 bits remain: 65537 is 0x10001 and prints as 1.
        int n = wsprintfW(buf, c.fmt, static_cast<int>(c.value));
        std::u16string want = c.out ? c.out : std::u16string(599, u' ') + u"1|";  // wider than any scratch buffer
        EXPECT_EQ(std::u16string(buf), want);
        EXPECT_EQ(n, int(want.size()));
    }

    struct DoubleCase {
        // Kept narrow so that one format string serves both snprintf and, widened, wsprintfW. Ties
        // such as 2.5 and 0.125 are exact in binary, so they show whether both round halves alike.
        const char* fmt;
        double value;
    } doubles[] = {
        {"%.0f", 2.5},      {"%.0f", 3.5},     {"%.0f", -0.4},  {"%.0f", 1234567.0},  {"%.2f%%", 9.5238},
        {"%.2f%%", -0.005}, {"$%.0f", 1999.5}, {"%f", 1.0 / 3}, {"%10.3f|", 3.14159}, {"%-10.1f|", -2.25},
        {"%+.1f", 0.05},    {"%08.2f", -1.5},  {"%.2f", 0.125}, {"%.0f", 1e300},      {"%f", INFINITY},
    };
    for (const DoubleCase& c : doubles) {
        SCOPED_TRACE(c.fmt);
        // 1e300 with %.0f needs 301 digits, the longest text in this table.
        char expected[512];
        std::snprintf(expected, sizeof expected, c.fmt, c.value);
        int n = wsprintfW(buf, widen(c.fmt).c_str(), c.value);
        EXPECT_EQ(narrow(buf), expected);
        EXPECT_EQ(n, int(std::string(expected).size()));
    }

    wsprintfW(buf, u"ZEB- %1s(%2d)", u"Refresh", 3);
    EXPECT_EQ(std::u16string(buf), u"ZEB- Refresh( 3)");
    // A width only pads and a precision only cuts: "ab" grows to five units on either side, "abc"
    // is cut to "ab", and the empty text becomes one space.
    wsprintfW(buf, u"[%5s][%-5s][%.2s][%1s]", u"ab", u"ab", u"abc", u"");
    EXPECT_EQ(std::u16string(buf), u"[   ab][ab   ][ab][ ]");
    // Each '*' takes an int from the arguments ahead of the value it applies to. A negative width
    // means left-justified, so -4 prints "7   "; 2.25 to one place is an exact tie and goes to the
    // even digit, 2.2.
    wsprintfW(buf, u"[%*d][%*d][%.*f]", 4, 7, -4, 7, 1, 2.25);
    EXPECT_EQ(std::u16string(buf), u"[   7][7   ][2.2]");
    wsprintfW(buf, u"row %u of %d, %i%%", 7u, -3, 50);
    EXPECT_EQ(std::u16string(buf), u"row 7 of -3, 50%");
    wsprintfW(buf, u"%s=%d %s", u"\u20ac", 1, u"x");
    EXPECT_EQ(std::u16string(buf), u"\u20ac=1 x");
}

TEST(DeviceWstr, SwprintfIsBounded)
{
    WCHAR buf[8];
    for (WCHAR& c : buf)
        c = u'#';
    // The bound includes the terminator, while the returned count leaves it out.
    EXPECT_EQ(swprintf(buf, 8, u"%d-%s", 12, u"ab"), 5);
    EXPECT_EQ(std::u16string(buf), u"12-ab");

    for (WCHAR& c : buf)
        c = u'#';
    // Text that does not fit returns -1, yet the buffer still holds a terminated prefix: three
    // units and the terminator for a bound of 4.
    EXPECT_EQ(swprintf(buf, 4, u"%s", u"abcdef"), -1);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(buf[4], u'#');  // nothing past the bound

    EXPECT_EQ(swprintf(buf, 4, u"abc"), 3);  // exactly fits with its terminator
    EXPECT_EQ(swprintf(buf, 3, u"abc"), -1);
    EXPECT_EQ(std::u16string(buf), u"ab");

    buf[0] = u'#';
    // With a bound of 0 there is no room even for a terminator, so the buffer must stay untouched.
    EXPECT_EQ(swprintf(buf, 0, u"x"), -1);
    EXPECT_EQ(buf[0], u'#');

    // A long double conversion is bounded too.
    WCHAR small[6];
    // Of the 301 digits only the first five fit, followed by the terminator.
    EXPECT_EQ(swprintf(small, 6, u"%.0f", 1e300), -1);
    EXPECT_EQ(std::u16string(small), u"10000");
}

}  // namespace
