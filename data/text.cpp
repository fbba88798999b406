// UTF-8 checking and conversion, CSV fields and JSON strings.
#include "text.h"

#include <cstdio>

namespace zebdata {

namespace {

// The code point of the sequence at bytes[i] and its length; 0 for a
// sequence that is not UTF-8.
int decodeOne(std::string_view bytes, size_t i, char32_t& cp)
{
    // char may be signed, so bytes from 0x80 up would turn negative and spoil the comparisons and
    // shifts below.
    auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char b = at(i);
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    int length;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
        length = 2;
        cp = b & 0x1F;
        // min is the smallest code point that needs this length; the check at the end uses it to
        // refuse longer spellings than necessary.
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3;
        cp = b & 0x0F;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4;
        cp = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + size_t(length) > bytes.size())
        return 0;
    for (int k = 1; k < length; k++) {
        unsigned char c = at(i + size_t(k));
        if ((c & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits. For E2 82 AC, cp goes from 0x02 to 0x82 to 0x20AC,
        // the euro sign.
        cp = (cp << 6) | (c & 0x3F);
    }
    // C0 80 decodes to 0, below its min of 0x80, and is refused; so are surrogates and values
    // beyond Unicode's last code point.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

// Does not check cp, so the caller must pass a valid code point. U+00E9 takes the second branch
// and becomes C3 A9.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

size_t firstNonUtf8(std::string_view bytes)
{
    char32_t cp;
    for (size_t i = 0; i < bytes.size();) {
        int n = decodeOne(bytes, i, cp);
        if (n == 0)
            return i;
        i += size_t(n);
    }
    return std::string_view::npos;
}

std::u16string toUtf16(std::string_view utf8)
{
    std::u16string out;
    // Enough for any input, as no sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    char32_t cp;
    for (size_t i = 0; i < utf8.size();) {
        int n = decodeOne(utf8, i, cp);
        if (n == 0) {
            // Each undecodable byte gives one replacement character, and decoding resumes at the
            // very next byte, so sound text after it is kept.
            out += u'\uFFFD';
            i++;
            continue;
        }
        i += size_t(n);
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper ten bits give D83D and its lower ten DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view utf16, bool* replaced)
{
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); i++) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no UTF-8 form. replaced is only ever set, never
            // cleared, so the caller must start it at false and may share it between calls.
            c = 0xFFFD;
            if (replaced)
                *replaced = true;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string csvField(std::string_view utf8)
{
    // Spaces at either end force quotes because the import trims a cell that has none.
    bool quote = !utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' ');
    for (char c : utf8)
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            quote = true;
    if (!quote)
        return std::string(utf8);
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

namespace {

bool startsFormula(char c)
{
    // The apostrophe is in the list so that guarding can be undone: a stored 'x is written as ''x
    // and comes back as 'x.
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r' || c == '\'';
}

// A sign, digits and at most one point.
bool plainDecimal(std::string_view s)
{
    // The sign is optional, but a digit is required: "-5.25" and ".5" pass, while "-", "1e5" and
    // "1.2.3" do not.
    size_t i = s.empty() || (s[0] != '+' && s[0] != '-') ? 0 : 1;
    bool digit = false, point = false;
    for (; i < s.size(); i++) {
        if (s[i] >= '0' && s[i] <= '9')
            digit = true;
        else if (s[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

}  // namespace

std::string guardCell(std::string_view utf8)
{
    // Signed numbers stay bare so that a spreadsheet still sees numbers: "-5" is unchanged, while
    // "=A1" becomes "'=A1".
    if (utf8.empty() || !startsFormula(utf8[0]) || plainDecimal(utf8))
        return std::string(utf8);
    return "'" + std::string(utf8);
}

std::string unguardCell(std::string_view utf8)
{
    // Removes one apostrophe, and only before a character guardCell would have guarded, so a typed
    // 'abc keeps its own.
    if (utf8.size() >= 2 && utf8[0] == '\'' && startsFormula(utf8[1]))
        utf8.remove_prefix(1);
    return std::string(utf8);
}

std::string jsonString(std::string_view utf8)
{
    std::string out = "\"";
    for (char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

}  // namespace zebdata
