// UTF conversions between the program's UTF-16 text and the terminal's
// UTF-8.
#include "core.h"

namespace dev {

// Picks the shortest form by range: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// otherwise four. The caller must pass a real code point, because surrogates are not caught here;
// toUtf8 replaces lone ones before it calls.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // The lead byte takes the top four bits and each later byte six: U+20AC becomes E2 82 AC.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}


std::string toUtf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        // A run of ASCII, the program's usual text, goes over in one piece.
        size_t ascii = i;
        while (ascii < s.size() && s[ascii] < 0x80)
            ascii++;
        if (ascii > i) {
            // The start is kept as an index because resize may move the buffer; the pointer is
            // taken only afterwards.
            size_t at = out.size();
            out.resize(at + (ascii - i));
            for (char* p = out.data() + at; i < ascii; i++)
                *p++ = char(s[i]);
            continue;
        }
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // Each half brings ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c < 0xE000) {
            // Half a pair, including a high one at the very end of the text, cannot be encoded in
            // UTF-8.
            c = 0xFFFD;
        }
        appendUtf8(out, c);
        i++;
    }
    return out;
}

std::u16string fromUtf8(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c;
        int extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            out += u'\uFFFD';
            i++;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; k++) {
            if (i + size_t(k) >= s.size()) {
                ok = false;
                break;
            }
            unsigned char cb = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (cb & 0x3F);
        }
        // Only the lead byte is skipped, so what follows is read afresh: E2 41 gives U+FFFD and
        // then A.
        if (!ok) {
            out += u'\uFFFD';
            i++;
            continue;
        }
        i += size_t(extra) + 1;
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // The reverse of toUtf8: 0x1F600 leaves 0xF600, which splits into D83D and DE00.
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else if (c < 0x10000) {
            out += char16_t(c);
        } else {
            // A lead byte of F4 to F7 can spell values past 0x10FFFF; the whole sequence becomes
            // one replacement.
            out += u'\uFFFD';
        }
    }
    return out;
}

}  // namespace dev
