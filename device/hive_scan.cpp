// A hive the device wrote itself is read by a scan that checks that the
// text is exactly what writing its keys would give, without building them:
// every line in the one form the writer uses, every key after its parent
// and its elder sibling, nothing twice, within the device's bounds. Such a
// text is its keys, so a key is built only when the program asks for it and
// the others are written back as the bytes they were. Any other text takes
// the reader (registry_text.cpp), which builds every key and finds what is wrong.
//
// This file holds that scan (its steps in hive_scan.inc, compiled once for
// each block width) and the checks it makes on names and values.
#include "registry_internal.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZEB_SCAN32 1
#endif

namespace dev::hive {

namespace {

// Bytes at p that need a closer look in a quoted text: a quote, a
// backslash, a line end, a carriage return, a NUL or any byte past ASCII.
inline bool isPlainByte(unsigned char c)
{
    return c != '"' && c != '\\' && c != '\n' && c != '\r' && c != 0 && c < 0x80;
}

// Checks that [p, end) is UTF-8 that decodeText reads without fault and
// putText writes back as the same bytes: no surrogate pair spelled as two
// three-byte sequences. Sets ascii when every byte is below 0x80.
bool canonicalUtf8(const char* p, const char* end, bool& ascii)
{
    ascii = true;
    bool afterHigh = false;  // the last sequence was a high surrogate
    while (p < end) {
        unsigned char b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
            ++p;
            afterHigh = false;
            continue;
        }
        ascii = false;
        int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || end - p <= extra)
            return false;
        char32_t c = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra; ++k) {
            unsigned char t = static_cast<unsigned char>(p[k]);
            if ((t & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (t & 0x3F);
        }
        static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (c < least[extra] || c > 0x10FFFF)
            return false;
        bool low = c >= 0xDC00 && c < 0xE000;
        if (afterHigh && low)
            return false;
        afterHigh = c >= 0xD800 && c < 0xDC00;
        p += extra + 1;
    }
    return true;
}

int lowerHexDigit(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; }

// A hash of a name as the writer spells it, its ASCII letters folded:
// names alike in any case hash alike. Eight bytes at a time.
uint64_t foldedNameHash(const char* p, const char* q, const char* end)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    auto foldWord = [](uint64_t w) {
        uint64_t low7 = w & (0x7F * ones);
        uint64_t fromA = low7 + (0x80 - 'a') * ones;      // top bit: at least "a"
        uint64_t pastZ = low7 + (0x80 - 'z' - 1) * ones;  // top bit: past "z"
        uint64_t lower = fromA & ~pastZ & ~w & (0x80 * ones);
        return w - (lower >> 2);
    };
    uint64_t h = 0x9E3779B97F4A7C15ull ^ uint64_t(q - p);
    auto mix = [&](uint64_t w) {
        h = (h ^ foldWord(w)) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    };
    for (; q - p >= 8; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        mix(w);
    }
    if (p < q) {
        size_t n = size_t(q - p);
        uint64_t w = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // The bytes after the name (at least "\"=" and a value) are there
        // to be loaded with it, then masked off.
        if (end - p >= 8) {
            std::memcpy(&w, p, 8);
            w &= ~0ull >> (64 - 8 * n);
        } else
#endif
            std::memcpy(&w, p, n);
        mix(w);
    }
    return h;
}

// Whether a name in the writer's UTF-8 is name in any case.
// Orders key names as the writer does, for names in the writer's UTF-8.
bool nameBefore(std::string_view a, bool aAscii, std::string_view b, bool bAscii)
{
    if (aAscii && bAscii) {
        size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            char16_t x = fold(char16_t(static_cast<unsigned char>(a[i]))),
                     y = fold(char16_t(static_cast<unsigned char>(b[i])));
            if (x != y)
                return x < y;
        }
        return a.size() < b.size();
    }
    bool bad = false;
    return FoldedLess()(decodeText(a, bad), decodeText(b, bad));
}

// Whether hex bytes of a type are the writer's form for them: a dword of
// four bytes, or a text the hive can show as one, is written otherwise.
bool canonicalHexValue(uint32_t type, const char* bytes, size_t count)
{
    if (type == REG_DWORD && count == 4)
        return false;
    if (type == REG_SZ && count >= 2 && count % 2 == 0) {
        std::vector<BYTE> data(count);
        for (size_t i = 0; i < count; ++i)
            data[i] = BYTE(lowerHexDigit(bytes[3 * i]) * 16 + lowerHexDigit(bytes[3 * i + 1]));
        if (isPlainText(data))
            return false;
    }
    return true;
}

// No value twice (a like hash is taken as twice: the full reader then
// decides).
bool distinctNames(std::vector<uint64_t>& names)
{
    if (names.size() > 8) {
        std::sort(names.begin(), names.end());
        return std::adjacent_find(names.begin(), names.end()) == names.end();
    }
    for (size_t i = 1; i < names.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (names[i] == names[j])
                return false;
    return true;
}

// What a section's line "[path]\n" holds: its "\n", its first and last
// "\\", how many there are, whether two stand together, whether a
// carriage return is in it, and its last byte past ASCII.
struct SectionLine {
    const char* nl = nullptr;
    const char* firstSlash = nullptr;
    const char* lastSlash = nullptr;
    const char* lastHigh = nullptr;
    size_t slashes = 0;
    bool twoSlashes = false;
    bool cr = false;
};

constexpr std::string_view kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                           "HKEY_USERS"};
static_assert(std::size(kRootNames) == kRootCount);

// The scan, in blocks of 16 bytes where the processor has them (every
// x86-64 does)...
namespace scan16 {
#ifdef __SSE2__
#define ZEB_SCAN_BLOCKS 1
constexpr ptrdiff_t kWidth = 16;
constexpr uint32_t kAllBits = 0xFFFF;
using Block = __m128i;
inline Block load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline Block eq(Block b, char c) { return _mm_cmpeq_epi8(b, _mm_set1_epi8(c)); }
inline Block either(Block a, Block b) { return _mm_or_si128(a, b); }
inline uint32_t bits(Block b) { return uint32_t(_mm_movemask_epi8(b)); }
inline Block hexDigit(Block c)
{
    Block digit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
    Block letter = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('f' + 1)));
    return _mm_or_si128(digit, letter);
}
#endif
#include "hive_scan.inc"
#undef ZEB_SCAN_BLOCKS
}  // namespace scan16

#ifdef ZEB_SCAN32
// ... and in blocks of 32 where it has AVX2.
// clang takes the target as an attribute of each function, gcc as a pragma.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace scan32 {
#define ZEB_SCAN_BLOCKS 1
constexpr ptrdiff_t kWidth = 32;
constexpr uint32_t kAllBits = 0xFFFFFFFF;
using Block = __m256i;
inline Block load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline Block eq(Block b, char c) { return _mm256_cmpeq_epi8(b, _mm256_set1_epi8(c)); }
inline Block either(Block a, Block b) { return _mm256_or_si256(a, b); }
inline uint32_t bits(Block b) { return uint32_t(_mm256_movemask_epi8(b)); }
inline Block hexDigit(Block c)
{
    Block digit = _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('0' - 1)),
                                   _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), c));
    Block letter = _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('a' - 1)),
                                    _mm256_cmpgt_epi8(_mm256_set1_epi8('f' + 1), c));
    return _mm256_or_si256(digit, letter);
}
#include "hive_scan.inc"
#undef ZEB_SCAN_BLOCKS
}  // namespace scan32
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool gWideScan = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
bool gWideScan = false;
#endif

}  // namespace

bool sameName(std::string_view raw, std::u16string_view name)
{
    if (raw.size() == name.size()) {
        size_t i = 0;
        while (i < raw.size() && static_cast<unsigned char>(raw[i]) < 0x80 &&
               fold(char16_t(static_cast<unsigned char>(raw[i]))) == fold(name[i]))
            ++i;
        if (i == raw.size())
            return true;
        if (static_cast<unsigned char>(raw[i]) < 0x80)
            return false;
    } else if (std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return false;
    }
    bool bad = false;
    return sameFolded(decodeText(raw, bad), name);
}

bool scanWrittenHive(std::string_view text, ScannedHive& out, size_t maxKeys, size_t maxValues, size_t maxDepth)
{
#ifdef ZEB_SCAN32
    if (gWideScan)
        return scan32::scanWrittenHive(text, out, maxKeys, maxValues, maxDepth);
#endif
    return scan16::scanWrittenHive(text, out, maxKeys, maxValues, maxDepth);
}

}  // namespace dev::hive

namespace dev {

using namespace hive;

bool scanHivesWide(bool on)
{
#ifdef ZEB_SCAN32
    bool was = gWideScan;
    gWideScan = on && __builtin_cpu_supports("avx2") != 0;
    return was;
#else
    return false;
#endif
}

}  // namespace dev
