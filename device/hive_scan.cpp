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
#include <thread>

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

// A section's flags between the scan's two passes.
constexpr uint8_t kNameAscii = 1, kHasValues = 2;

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

namespace {

// The second pass: each section's place among the keys, in the order read.
// Its parent is the section read last or one of that one's parents (the
// same bytes up to a "\\" of that one's path), it comes after its elder
// sibling, the roots come in their order, a root's own section first and
// only with values. Sets each section's root, depth and subtreeEnd.
bool linkSections(const char* base, std::vector<HiveSection>& sections, size_t maxKeys)
{
    struct Open {
        std::string_view name;  // the last part of its path
        bool ascii;
        size_t index;  // its section, or SIZE_MAX for a root
    };
    std::vector<Open> chain;  // the path of the section read last, root first
    std::string_view last;    // that path
    int lastRoot = -1;
    size_t keys = 0;
    auto closeTo = [&](size_t depth, size_t next) {
        while (chain.size() > depth) {
            if (chain.back().index != SIZE_MAX)
                sections[chain.back().index].subtreeEnd = uint32_t(next);
            chain.pop_back();
        }
    };
    for (size_t i = 0; i < sections.size(); ++i) {
        HiveSection& sec = sections[i];
        const char* path = base + sec.offset + 1;
        size_t pathLength = sec.subtreeEnd;
        const char* pathEnd = path + pathLength;
        size_t depth = sec.depth;
        uint8_t flags = sec.root;
        // The root: one of the four, spelled as the writer spells it.
        const char* firstSlash = depth ? static_cast<const char*>(std::memchr(path, '\\', pathLength)) : nullptr;
        std::string_view rootName(path, size_t((firstSlash ? firstSlash : pathEnd) - path));
        int root = -1;
        for (size_t r = 0; r < kRootCount; ++r)
            if (rootName == kRootNames[r])
                root = int(r);
        if (root < 0 || root < lastRoot)
            return false;
        if (root != lastRoot) {
            closeTo(0, i);
            chain.push_back(Open{rootName, true, SIZE_MAX});
            last = rootName;
            lastRoot = root;
        }
        if (depth == 0) {
            if (chain.size() != 1 || chain[0].index != SIZE_MAX || !(flags & kHasValues))
                return false;
            chain[0].index = i;
        } else {
            const char* lastSlash = static_cast<const char*>(::memrchr(path, '\\', pathLength));
            size_t parentLength = size_t(lastSlash - path);
            if (chain.size() < depth || last.size() < parentLength ||
                std::memcmp(last.data(), path, parentLength) != 0 ||
                (last.size() > parentLength && last[parentLength] != '\\'))
                return false;
            std::string_view name(lastSlash + 1, size_t(pathEnd - lastSlash - 1));
            bool ascii = flags & kNameAscii;
            if (chain.size() > depth) {
                const Open& elder = chain[depth];
                if (!nameBefore(elder.name, elder.ascii, name, ascii))
                    return false;
            }
            closeTo(depth, i);
            chain.push_back(Open{name, ascii, i});
            keys++;
        }
        last = std::string_view(path, pathLength);
        sec.root = uint8_t(root);
        sec.subtreeEnd = 0;
        sec.built = false;
    }
    closeTo(0, sections.size());
    return keys <= maxKeys;
}

// From this size a hive is scanned in parts at once.
size_t gHalvesFrom = 4u << 20;
bool gHalvesAlways = false;  // whatever the processors (tests)

}  // namespace

bool scanWrittenHive(std::string_view text, ScannedHive& out, size_t maxKeys, size_t maxValues, size_t maxDepth)
{
    out.sections.clear();
    out.values = 0;
    if (text.size() > UINT32_MAX || text.substr(0, kHiveHeader.size()) != kHiveHeader ||
        text.substr(kHiveHeader.size(), 2) != "\n\n")
        return false;
    const char* const base = text.data();
    const char* const end = base + text.size();
    const char* const first = base + kHiveHeader.size() + 2;
    const size_t maxSections = maxKeys + kRootCount;
    auto pass = scan16::sectionsPass;
#ifdef ZEB_SCAN32
    if (gWideScan)
        pass = scan32::sectionsPass;
#endif
    // A section takes at least a hundred bytes in any hive worth the
    // reservation; the vector grows past it when it must.
    out.sections.reserve(text.size() / 128);
    // A large hive is scanned in parts at once, one on each of a few
    // threads, each from a section's start (in the writer's text a blank
    // line and a "[" are one, as no text holds a line break); each part
    // must end where the next starts. The links are checked over all after.
    constexpr size_t kMostParts = 4;
    const char* starts[kMostParts + 1] = {first};
    size_t parts = 1;
    if (text.size() >= gHalvesFrom) {
        size_t want = gHalvesAlways ? kMostParts : std::min<size_t>(kMostParts, std::thread::hardware_concurrency());
        for (size_t k = 1; k < want; ++k) {
            const char* from = std::max(starts[parts - 1] + 1, base + text.size() / want * k);
            if (from >= end)
                break;
            const void* at = ::memmem(from, size_t(end - from), "\n\n[", 3);
            if (!at)
                break;
            starts[parts++] = static_cast<const char*>(at) + 2;
        }
    }
    starts[parts] = end;
    struct Part {
        std::vector<HiveSection> sections;
        size_t values = 0;
        bool ok = false;
        std::thread thread;
    };
    Part more[kMostParts];
    for (size_t k = 1; k < parts; ++k) {
        Part& part = more[k];
        part.sections.reserve(size_t(starts[k + 1] - starts[k]) / 128);
        try {
            part.thread = std::thread([&, k] {
                part.ok = pass(base, starts[k], starts[k + 1], end, part.sections, part.values, maxDepth, maxSections);
            });
        } catch (...) {
            // No thread to be had: this part here, after the first.
        }
    }
    bool ok = pass(base, first, starts[1], end, out.sections, out.values, maxDepth, maxSections);
    for (size_t k = 1; k < parts; ++k) {
        Part& part = more[k];
        if (part.thread.joinable())
            part.thread.join();
        else if (ok)
            part.ok = pass(base, starts[k], starts[k + 1], end, part.sections, part.values, maxDepth, maxSections);
        ok = ok && part.ok;
        if (ok) {
            out.sections.insert(out.sections.end(), part.sections.begin(), part.sections.end());
            out.values += part.values;
        }
    }
    return ok && out.sections.size() <= maxSections && out.values <= maxValues &&
           linkSections(base, out.sections, maxKeys);
}

}  // namespace dev::hive

namespace dev {

using namespace hive;

size_t scanHivesInHalvesFrom(size_t bytes)
{
    size_t was = gHalvesFrom;
    gHalvesFrom = bytes;
    gHalvesAlways = true;
    return was;
}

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
