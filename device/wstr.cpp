// The wide-string routines of the C library for WCHAR (UTF-16 units), and
// the formatted printing the program uses. Numbers are read and written in
// the C locale whatever locale the terminal set: data files must not change
// meaning with the user's language.
#include "winapi.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include <locale.h>
#include <stdlib.h>

namespace {

locale_t cLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// Puts this thread in the C locale for the life of the object.
class InCLocale {
public:
    InCLocale() : saved_(uselocale(cLocale())) {}
    ~InCLocale() { uselocale(saved_); }
    InCLocale(const InCLocale&) = delete;
    InCLocale& operator=(const InCLocale&) = delete;

private:
    locale_t saved_;
};

bool isSpace(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

bool isDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

WCHAR lower(WCHAR c) { return (c >= u'A' && c <= u'Z') ? WCHAR(c - u'A' + u'a') : c; }

// Value of c as a digit in any base up to 36, or 99 when it is none.
int digitValue(WCHAR c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    return 99;
}

// Whether s starts with the ASCII word w, ignoring case.
bool startsWithWord(const WCHAR* s, const char* w)
{
    for (; *w; ++s, ++w)
        if (lower(*s) != WCHAR(*w))
            return false;
    return true;
}

// Reads an integer the way strtoul does: the magnitude, clamped to
// ULONG_MAX, and whether it overflowed. Returns false when no digits were
// found (end then points at the text as given).
bool scanInteger(const WCHAR* s, WCHAR** end, int base, bool& negative, unsigned long& magnitude, bool& overflow)
{
    negative = false;
    magnitude = 0;
    overflow = false;
    if (end)
        *end = const_cast<WCHAR*>(s);
    if (base != 0 && (base < 2 || base > 36)) {
        errno = EINVAL;
        return false;
    }
    const WCHAR* p = s;
    while (isSpace(*p))
        ++p;
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';
    // A "0x" counts as a prefix only when a hex digit follows; otherwise
    // the number is the lone "0".
    if ((base == 0 || base == 16) && p[0] == u'0' && lower(p[1]) == u'x' && digitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == u'0' ? 8 : 10;
    }
    const WCHAR* digits = p;
    for (int d; (d = digitValue(*p)) < base; ++p) {
        if (overflow)
            continue;
        if (magnitude > (ULONG_MAX - unsigned(d)) / unsigned(base)) {
            overflow = true;
            magnitude = ULONG_MAX;
        } else {
            magnitude = magnitude * unsigned(base) + unsigned(d);
        }
    }
    if (p == digits)
        return false;
    if (end)
        *end = const_cast<WCHAR*>(p);
    return true;
}

// Output of the formatting routines: writes up to a capacity and counts
// everything, so a bounded caller can tell whether the text fitted.
class Sink {
public:
    Sink(WCHAR* buffer, size_t capacity) : buf_(buffer), cap_(capacity) {}
    void put(WCHAR c)
    {
        if (len_ < cap_)
            buf_[len_] = c;
        ++len_;
    }
    void repeat(WCHAR c, long n)
    {
        for (; n > 0; --n)
            put(c);
    }
    void ascii(const char* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            put(WCHAR(static_cast<unsigned char>(s[i])));
    }
    size_t length() const { return len_; }

private:
    WCHAR* buf_;
    size_t cap_;
    size_t len_ = 0;
};

// Writes one value with the narrow printf, so numbers come out exactly as
// C formats them.
template <typename T>
void printNarrow(Sink& out, const std::string& fmt, T value)
{
    char small[512];
    int n = std::snprintf(small, sizeof small, fmt.c_str(), value);
    if (n < 0)
        return;
    if (size_t(n) < sizeof small) {
        out.ascii(small, size_t(n));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt.c_str(), value);
    out.ascii(big.data(), size_t(n));
}

// A plain "%d", "%i" or "%u": its digits, as C writes them, without a
// trip through the narrow printf; the program's lists format one per row.
void printDecimal(Sink& out, bool negative, unsigned magnitude)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        out.put(u'-');
    while (n)
        out.put(WCHAR(digits[--n]));
}

void formatPlainInteger(Sink& out, char conv, va_list& args)
{
    if (conv == 'u') {
        printDecimal(out, false, va_arg(args, unsigned));
        return;
    }
    int v = va_arg(args, int);
    printDecimal(out, v < 0, v < 0 ? 0u - unsigned(v) : unsigned(v));
}

// "l" makes no difference: a long is 32 bits on the handheld, and the
// program passes its LONG and DWORD values. Only the decimal point of a
// floating-point number depends on the locale.
void formatNumber(Sink& out, const std::string& conversion, char conv, va_list& args)
{
    if (conversion == "%" && (conv == 'd' || conv == 'i' || conv == 'u')) {
        formatPlainInteger(out, conv, args);
        return;
    }
    std::string fmt = conversion + conv;
    switch (conv) {
    case 'd':
    case 'i': printNarrow(out, fmt, va_arg(args, int)); break;
    case 'u':
    case 'x':
    case 'X':
    case 'o': printNarrow(out, fmt, va_arg(args, unsigned)); break;
    default: {  // f F e E g G
        InCLocale c;
        printNarrow(out, fmt, va_arg(args, double));
        break;
    }
    }
}

// One directive after its "%": the narrow conversion it stands for, with
// the flags, width and precision as C reads them, and what padding the
// wide text takes.
struct Directive {
    std::string conversion = "%";
    bool left = false;  // padded on the right
    long width = -1;
    long precision = -1;
    WCHAR conv = 0;
};

void readFlags(const WCHAR*& f, Directive& d)
{
    for (; *f == u'-' || *f == u'0' || *f == u'+' || *f == u' ' || *f == u'#'; ++f) {
        if (*f == u'-')
            d.left = true;
        d.conversion += char(*f);
    }
}

// A width written out or taken from the arguments ("*"), where a negative
// one pads on the right.
void readWidth(const WCHAR*& f, Directive& d, va_list& ap)
{
    if (*f == u'*') {
        int w = va_arg(ap, int);
        if (w < 0) {
            d.left = true;
            d.conversion += '-';
            w = w == INT_MIN ? INT_MAX : -w;
        }
        d.width = w;
        ++f;
    } else if (isDigit(*f)) {
        d.width = 0;
        for (; isDigit(*f); ++f)
            d.width = d.width < 100000 ? d.width * 10 + (*f - u'0') : d.width;
    }
}

// A precision written out or taken from the arguments, where a negative
// one counts as none.
void readPrecision(const WCHAR*& f, Directive& d, va_list& ap)
{
    if (*f != u'.')
        return;
    ++f;
    d.precision = 0;
    if (*f == u'*') {
        int p = va_arg(ap, int);
        d.precision = p < 0 ? -1 : p;
        ++f;
    } else {
        for (; isDigit(*f); ++f)
            d.precision = d.precision < 100000 ? d.precision * 10 + (*f - u'0') : d.precision;
    }
}

// Length letters: "h" narrows as in C; "l" and "w" change nothing. Then
// the conversion letter, left unread.
void readLength(const WCHAR*& f, Directive& d)
{
    std::string shortness;
    for (; *f == u'l' || *f == u'h' || *f == u'w'; ++f)
        if (*f == u'h' && shortness.size() < 2)
            shortness += 'h';
    d.conv = *f;
    if (d.conv != u'f' && d.conv != u'F' && d.conv != u'e' && d.conv != u'E' && d.conv != u'g' && d.conv != u'G')
        d.conversion += shortness;
}

Directive readDirective(const WCHAR*& f, va_list& ap)
{
    Directive d;
    readFlags(f, d);
    readWidth(f, d, ap);
    readPrecision(f, d, ap);
    if (d.width >= 0)
        d.conversion += std::to_string(d.width);
    if (d.precision >= 0)
        d.conversion += "." + std::to_string(d.precision);
    readLength(f, d);
    return d;
}

bool isNumberConversion(WCHAR conv)
{
    switch (conv) {
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'o':
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G': return true;
    default: return false;
    }
}

// "%c" and "%s": the wide text, cut to the precision and padded to the
// width with spaces.
void formatText(Sink& out, const Directive& d, va_list& ap)
{
    WCHAR one[2] = {WCHAR(0), 0};
    const WCHAR* text;
    size_t len;
    if (d.conv == u'c') {
        one[0] = WCHAR(va_arg(ap, int));
        text = one;
        len = 1;
    } else {
        text = va_arg(ap, const WCHAR*);
        if (!text)
            text = u"(null)";
        len = 0;
        while (text[len] && (d.precision < 0 || len < size_t(d.precision)))
            ++len;
    }
    long pad = d.width > long(len) ? d.width - long(len) : 0;
    if (!d.left)
        out.repeat(u' ', pad);
    for (size_t i = 0; i < len; ++i)
        out.put(text[i]);
    if (d.left)
        out.repeat(u' ', pad);
}

// Formats into the sink.
void format(Sink& out, const WCHAR* f, va_list args)
{
    va_list ap;
    va_copy(ap, args);
    while (*f) {
        if (*f != u'%') {
            out.put(*f++);
            continue;
        }
        const WCHAR* start = f++;
        if (*f == u'%') {
            out.put(u'%');
            ++f;
            continue;
        }
        // A bare "%d", "%i" or "%u", the commonest, needs none of the parsing below.
        if (*f == u'd' || *f == u'i' || *f == u'u') {
            formatPlainInteger(out, char(*f++), ap);
            continue;
        }
        Directive d = readDirective(f, ap);
        if (isNumberConversion(d.conv)) {
            formatNumber(out, d.conversion, char(d.conv), ap);
            ++f;
        } else if (d.conv == u'c' || d.conv == u's') {
            formatText(out, d, ap);
            ++f;
        } else {
            // Not a directive we know: copy it as it stands.
            for (; start != f; ++start)
                out.put(*start);
            if (*f)
                out.put(*f++);
        }
    }
    va_end(ap);
}

}  // namespace

size_t wcslen(const WCHAR* s)
{
    const WCHAR* p = s;
    while (*p)
        ++p;
    return size_t(p - s);
}

int wcscmp(const WCHAR* a, const WCHAR* b)
{
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n)
{
    for (; n > 0; --n, ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (!*a)
            break;
    }
    return 0;
}

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src)
{
    WCHAR* d = dst;
    while ((*d++ = *src++)) {
    }
    return dst;
}

WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i]; ++i)
        dst[i] = src[i];
    for (; i < n; ++i)
        dst[i] = 0;
    return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src)
{
    wcscpy(dst + wcslen(dst), src);
    return dst;
}

WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n)
{
    WCHAR* d = dst + wcslen(dst);
    for (; n > 0 && *src; --n)
        *d++ = *src++;
    *d = 0;
    return dst;
}

WCHAR* wcschr(const WCHAR* s, WCHAR c)
{
    for (;; ++s) {
        if (*s == c)
            return const_cast<WCHAR*>(s);
        if (!*s)
            return nullptr;
    }
}

WCHAR* wcsstr(const WCHAR* haystack, const WCHAR* needle)
{
    size_t n = wcslen(needle);
    for (const WCHAR* h = haystack;; ++h) {
        if (wcsncmp(h, needle, n) == 0)
            return const_cast<WCHAR*>(h);
        if (!*h)
            return nullptr;
    }
}

double wcstod(const WCHAR* s, WCHAR** end)
{
    if (end)
        *end = const_cast<WCHAR*>(s);
    const WCHAR* p = s;
    while (isSpace(*p))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';

    double value;
    if (startsWithWord(p, "inf")) {
        p += startsWithWord(p, "infinity") ? 8 : 3;
        value = HUGE_VAL;
    } else if (startsWithWord(p, "nan")) {
        p += 3;
        // "nan(chars)" takes the parenthesis only when it is closed.
        if (*p == u'(') {
            const WCHAR* q = p + 1;
            while (digitValue(*q) < 36 || *q == u'_')
                ++q;
            if (*q == u')')
                p = q + 1;
        }
        value = NAN;
    } else {
        // Collect the longest decimal number: digits, a point, digits, and an
        // exponent only when it has digits of its own.
        std::string text;
        const WCHAR* q = p;
        size_t mantissaDigits = 0;
        for (; isDigit(*q); ++q, ++mantissaDigits)
            text += char(*q);
        if (*q == u'.') {
            text += '.';
            for (++q; isDigit(*q); ++q, ++mantissaDigits)
                text += char(*q);
        }
        if (mantissaDigits == 0)
            return 0.0;
        if (lower(*q) == u'e') {
            const WCHAR* e = q + 1;
            if (*e == u'+' || *e == u'-')
                ++e;
            if (isDigit(*e)) {
                text += 'e';
                if (q[1] == u'-')
                    text += '-';
                for (; isDigit(*e); ++e)
                    text += char(*e);
                q = e;
            }
        }
        p = q;
        // The text is plain decimal now, so the C conversion reads all of it
        // and rounds, overflows and underflows exactly as C does.
        value = strtod_l(text.c_str(), nullptr, cLocale());
    }
    if (end)
        *end = const_cast<WCHAR*>(p);
    return negative ? -value : value;
}

long wcstol(const WCHAR* s, WCHAR** end, int base)
{
    bool negative, overflow;
    unsigned long m;
    if (!scanInteger(s, end, base, negative, m, overflow))
        return 0;
    const unsigned long limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1 : LONG_MAX;
    if (overflow || m > limit) {
        errno = ERANGE;
        return negative ? LONG_MIN : LONG_MAX;
    }
    return negative ? static_cast<long>(0 - m) : static_cast<long>(m);
}

unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base)
{
    bool negative, overflow;
    unsigned long m;
    if (!scanInteger(s, end, base, negative, m, overflow))
        return 0;
    if (overflow) {
        errno = ERANGE;
        return ULONG_MAX;
    }
    return negative ? 0 - m : m;
}

WCHAR* _itow(int value, WCHAR* buffer, int radix)
{
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return buffer;
    }
    // Other bases than 10 show the value's bits as an unsigned number.
    bool negative = radix == 10 && value < 0;
    unsigned v = negative ? 0u - unsigned(value) : unsigned(value);
    WCHAR digits[33];
    int n = 0;
    do {
        unsigned d = v % unsigned(radix);
        digits[n++] = WCHAR(d < 10 ? u'0' + d : u'a' + d - 10);
        v /= unsigned(radix);
    } while (v);
    WCHAR* p = buffer;
    if (negative)
        *p++ = u'-';
    while (n)
        *p++ = digits[--n];
    *p = 0;
    return buffer;
}

int _wtoi(const WCHAR* s)
{
    long v = wcstol(s, nullptr, 10);
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v));
}

int wsprintfW(WCHAR* buffer, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    Sink out(buffer, SIZE_MAX);
    ::format(out, format, args);
    va_end(args);
    out.put(0);
    return int(out.length() - 1);
}

int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...)
{
    if (count == 0)
        return -1;
    va_list args;
    va_start(args, format);
    Sink out(buffer, count - 1);
    ::format(out, format, args);
    va_end(args);
    size_t n = out.length();
    // Cut text ends at the capacity; the caller learns of the cut from -1.
    buffer[n < count ? n : count - 1] = 0;
    return n < count ? int(n) : -1;
}
