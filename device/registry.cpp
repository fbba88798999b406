// The registry: keys and values in memory, kept in one hive file in the
// text form that registry editors export, <deviceDir>/Windows/registry.
// The hive keeps every value's type and exact bytes, is loaded at first use
// and is rewritten whole and atomically after each change. A hive that
// cannot be read whole (damaged, or beyond what the device accepts) is
// kept aside under a name beside it before it is first rewritten, and the
// user is told. Reading, walking and writing the hive use no recursion and
// stay near-linear in its size, whatever a hostile file holds.
#include "core.h"
#include "services.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZEB_SCAN32 1
#endif

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dev {

namespace {

constexpr std::string_view kHiveHeader = "Windows Registry Editor Version 5.00";

// What the device accepts. The file's size bounds the text it reads and
// writes; a key's sections repeat its whole path, so the bound on the text
// written also bounds the paths, however deep.
constexpr size_t kMaxHiveBytes = 16u << 20;
constexpr size_t kMaxDepth = 512;  // key levels below a root
constexpr size_t kMaxKeys = 50000;
constexpr size_t kMaxValues = 100000;

// ---------------------------------------------------------------- text

// UTF-8 that also carries a lone surrogate (as the three bytes of its code
// point), so every UTF-16 text goes through the hive unchanged. The n units
// come from unit(i); with escape, "\\" and "\"" get a "\\" before them. The
// bytes are appended to out, or only counted when out is null, so that the
// size of a text is known without writing it.
template <class Unit>
size_t putText(std::string* out, size_t n, Unit unit, bool escape)
{
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(++i) - 0xDC00);
        if (c < 0x80) {
            bool escaped = escape && (c == '\\' || c == '"');
            bytes += escaped ? 2 : 1;
            if (out) {
                if (escaped)
                    *out += '\\';
                *out += char(c);
            }
        } else {
            bytes += c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
            if (out)
                appendUtf8(*out, c);
        }
    }
    return bytes;
}

size_t putText(std::string* out, std::u16string_view s, bool escape)
{
    return putText(
        out, s.size(), [&](size_t i) { return s[i]; }, escape);
}

std::string encodeText(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    putText(&out, s, false);
    return out;
}

// Decodes what encodeText writes; a malformed sequence becomes U+FFFD and
// sets bad.
std::u16string decodeText(std::string_view s, bool& bad)
{
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += char16_t(b);
            ++i;
            continue;
        }
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0 && i + size_t(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((t & 0xC0) != 0x80)
                ok = false;
            c = (c << 6) | (t & 0x3F);
        }
        static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (ok && (c < least[extra] || c > 0x10FFFF))
            ok = false;
        if (!ok) {
            bad = true;
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += size_t(extra) + 1;
    }
    return out;
}

char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

bool sameFolded(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

// Orders names as their letters folded to upper case; a map with it finds
// a name written in any case without making a folded copy.
struct FoldedLess {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const
    {
        size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            char16_t x = fold(a[i]), y = fold(b[i]);
            if (x != y)
                return x < y;
        }
        return a.size() < b.size();
    }
};

struct FoldedHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const
    {
        uint64_t h = 1469598103934665603ull;
        for (char16_t c : s)
            h = (h ^ fold(c)) * 1099511628211ull;
        return size_t(h);
    }
};

struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const { return sameFolded(a, b); }
};

bool hasLineBreak(std::u16string_view s) { return s.find_first_of(u"\r\n") != std::u16string_view::npos; }

// Whether data is a text the hive can show as "text": whole UTF-16 units,
// exactly one terminator, at the end, and no line break.
bool isPlainText(const std::vector<BYTE>& data)
{
    if (data.size() < 2 || data.size() % 2)
        return false;
    size_t units = data.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        char16_t c = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
        if ((c == 0) != (i == units - 1) || c == u'\r' || c == u'\n')
            return false;
    }
    return true;
}

std::vector<BYTE> bytesOf(std::u16string_view s)
{
    std::vector<BYTE> out;
    for (char16_t c : s) {
        out.push_back(BYTE(c & 0xFF));
        out.push_back(BYTE(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at the start of s; returns the length taken, 0 when
// it is not closed.
size_t readQuoted(std::string_view s, std::string& out)
{
    out.clear();
    size_t end = s.find('"', 1);
    // Most texts hold no escape: taken whole.
    if (end != std::string_view::npos && s.substr(1, end - 1).find('\\') == std::string_view::npos) {
        out.assign(s.substr(1, end - 1));
        return end + 1;
    }
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '"')
            return i + 1;
        if (s[i] == '\\' && i + 1 < s.size())
            ++i;
        out += s[i];
    }
    return 0;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A hive saved by a registry editor in UTF-16LE (after its byte order
// mark), as the UTF-8 the rest of the reader takes; a lone surrogate keeps
// its code point, as encodeText writes it.
std::string utf16leToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) {
        return char16_t(static_cast<unsigned char>(bytes[2 * i]) | static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    };
    for (size_t i = 0; i < units; ++i) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        }
        appendUtf8(out, c);
    }
    return out;
}

// One value as its line in the hive, ended by a line feed: appended to
// out, or only measured when out is null. Returns its length.
size_t valueLine(std::string* out, std::u16string_view name, DWORD type, const std::vector<BYTE>& data)
{
    static const char digits[] = "0123456789abcdef";
    size_t bytes = 0;
    auto put = [&](std::string_view s) {
        bytes += s.size();
        if (out)
            *out += s;
    };
    if (name.empty()) {
        put("@");
    } else {
        put("\"");
        bytes += putText(out, name, true);
        put("\"");
    }
    put("=");
    auto hexNumber = [&](uint32_t x, int width) {
        char buf[8];
        int n = 0;
        do {
            buf[n++] = digits[x & 15];
            x >>= 4;
        } while (x || n < width);
        bytes += size_t(n);
        if (out)
            for (int i = n - 1; i >= 0; --i)
                *out += buf[i];
    };
    if (type == REG_SZ && isPlainText(data)) {
        put("\"");
        bytes += putText(
            out, data.size() / 2 - 1, [&](size_t i) { return char16_t(data[2 * i] | data[2 * i + 1] << 8); }, true);
        put("\"");
    } else if (type == REG_DWORD && data.size() == 4) {
        put("dword:");
        hexNumber(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24, 8);
    } else {
        put("hex(");
        hexNumber(type, 1);
        put("):");
        bytes += data.empty() ? 0 : data.size() * 3 - 1;
        if (out) {
            for (size_t i = 0; i < data.size(); ++i) {
                if (i)
                    *out += ',';
                *out += digits[data[i] >> 4];
                *out += digits[data[i] & 15];
            }
        }
    }
    put("\n");
    return bytes;
}

// ---------------------------------------------------------------- reading the text

// What the reader does with a key or value it has read: keep it, pass over
// it (a key's values go with it), or stop reading.
enum class Take { Keep, Skip, Stop };

struct HiveReader {
    std::function<Take(std::u16string&& path, size_t line)> key;
    std::function<Take(HiveValue&& value, size_t line)> value;  // of the last key kept
    std::function<void(size_t line, const std::string& what)> problem;
};

// Parses the data after "name=" into a value; returns an empty text on
// success, else what is wrong.
std::string parseData(std::string_view data, HiveValue& v, bool& badText)
{
    if (!data.empty() && data[0] == '"') {
        std::string text;
        size_t n = readQuoted(data, text);
        if (n == 0)
            return "text not closed";
        if (!trim(data.substr(n)).empty())
            return "characters after the text";
        v.type = REG_SZ;
        v.data = bytesOf(decodeText(text, badText));
        return {};
    }
    if (data.substr(0, 6) == "dword:") {
        std::string_view digits = data.substr(6);
        if (digits.size() != 8)
            return "dword needs 8 hex digits";
        uint32_t x = 0;
        for (char c : digits) {
            int d = hexDigit(c);
            if (d < 0)
                return "bad dword";
            x = (x << 4) | uint32_t(d);
        }
        v.type = REG_DWORD;
        v.data = {BYTE(x), BYTE(x >> 8), BYTE(x >> 16), BYTE(x >> 24)};
        return {};
    }
    std::string_view bytes;
    if (data.substr(0, 4) == "hex:") {
        v.type = REG_BINARY;
        bytes = data.substr(4);
    } else if (data.substr(0, 4) == "hex(") {
        size_t close = data.find("):");
        if (close == std::string_view::npos || close == 4 || close > 12)
            return "bad value type";
        uint32_t t = 0;
        for (char c : data.substr(4, close - 4)) {
            int d = hexDigit(c);
            if (d < 0)
                return "bad value type";
            t = (t << 4) | uint32_t(d);
        }
        v.type = t;
        bytes = data.substr(close + 2);
    } else {
        return "unknown kind of value";
    }
    v.data.clear();
    bytes = trim(bytes);
    size_t i = 0;
    while (i < bytes.size()) {
        size_t comma = bytes.find(',', i);
        std::string_view item = trim(bytes.substr(i, comma == std::string_view::npos ? bytes.npos : comma - i));
        if (item.size() != 2 || hexDigit(item[0]) < 0 || hexDigit(item[1]) < 0)
            return "bad hex";
        v.data.push_back(BYTE(hexDigit(item[0]) * 16 + hexDigit(item[1])));
        if (comma == std::string_view::npos)
            break;
        i = comma + 1;
        if (i == bytes.size())
            return "bad hex";
    }
    return {};
}

// One value's line (trimmed, continuations joined) into value; returns an
// empty text on success, else what is wrong.
std::string readValueLine(std::string_view v, HiveValue& value, bool& badText)
{
    size_t nameEnd;
    if (v[0] == '@') {
        nameEnd = 1;
    } else if (v[0] == '"') {
        std::string name;
        nameEnd = readQuoted(v, name);
        if (nameEnd == 0)
            return "value name not closed";
        value.name = decodeText(name, badText);
    } else {
        return "not a key, a value or a comment";
    }
    std::string_view rest = trim(v.substr(nameEnd));
    if (rest.empty() || rest[0] != '=')
        return "no = after the value name";
    rest = trim(rest.substr(1));
    if (rest == "-")
        return "removing a value is not supported";
    return parseData(rest, value, badText);
}

// Reads the hive's text form, in UTF-8 (a byte order mark allowed) or in the
// UTF-16LE that registry editors save, and hands on each key and value.
void readHiveText(std::string_view text, const HiveReader& r)
{
    std::string converted;
    bool halfUnit = false;
    if (text.substr(0, 2) == "\xFF\xFE") {
        halfUnit = text.size() % 2 != 0;
        converted = utf16leToUtf8(text.substr(2));
        text = converted;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    size_t lineNo = 0;
    size_t pos = 0;
    auto nextLine = [&](std::string_view& line) {
        if (pos >= text.size())
            return false;
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = end + 1;
        ++lineNo;
        return true;
    };
    enum class Section { None, Kept, Skipped } section = Section::None;

    std::string_view line;
    if (!nextLine(line))
        return;
    // Without the header the file is still read, from its first line.
    bool again = trim(line) != kHiveHeader;
    if (again)
        r.problem(lineNo, "the first line is not \"" + std::string(kHiveHeader) + "\"");
    while (again || nextLine(line)) {
        again = false;
        size_t first = lineNo;
        std::string_view t = trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        if (t[0] == '[') {
            section = Section::None;
            if (t.back() != ']' || t.size() < 3) {
                r.problem(first, "key name not closed by ]");
                continue;
            }
            if (t[1] == '-') {
                r.problem(first, "removing a key is not supported");
                continue;
            }
            bool bad = false;
            std::u16string path = decodeText(t.substr(1, t.size() - 2), bad);
            if (bad)
                r.problem(first, "key name is not UTF-8");
            if (path.find_first_not_of(u'\\') == std::u16string::npos) {
                r.problem(first, "empty key name");
                continue;
            }
            Take take = r.key(std::move(path), first);
            if (take == Take::Stop)
                return;
            section = take == Take::Keep ? Section::Kept : Section::Skipped;
            continue;
        }
        // A value, its hex data perhaps continued over lines ending in "\".
        std::string_view v = t;
        std::string joined;
        if (v.back() == '\\' && v.find("=hex") != std::string_view::npos) {
            joined = v;
            while (!joined.empty() && joined.back() == '\\') {
                joined.pop_back();
                std::string_view more;
                if (!nextLine(more)) {
                    r.problem(first, "hex data cut short");
                    joined.clear();
                    break;
                }
                joined += trim(more);
            }
            if (joined.empty())
                continue;
            v = joined;
        }
        HiveValue value;
        bool badText = false;
        std::string wrong = readValueLine(v, value, badText);
        if (!wrong.empty()) {
            r.problem(first, wrong);
            continue;
        }
        if (badText)
            r.problem(first, "text is not UTF-8");
        if (section == Section::None) {
            r.problem(first, "value outside any key");
            continue;
        }
        if (section == Section::Skipped)
            continue;
        if (r.value(std::move(value), first) == Take::Stop)
            return;
    }
    if (halfUnit)
        r.problem(lineNo, "the UTF-16 text ends in half a character");
}

// ---------------------------------------------------------------- keys in memory

struct RegValue {
    std::u16string name;  // as first written
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    uint64_t added = 0;  // a key's values are written in the order they were added
};

struct RegKey {
    std::u16string name;  // as first written
    RegKey* parent = nullptr;
    size_t depth = 0;      // levels below its root
    size_t pathBytes = 0;  // its whole path as the hive's text writes it
    // Found by name in any case. The order they are written in is kept
    // apart and made again only after one was added or removed.
    std::unordered_map<std::u16string, std::unique_ptr<RegKey>, FoldedHash, FoldedEqual> children;
    std::unordered_map<std::u16string, RegValue, FoldedHash, FoldedEqual> values;
    std::vector<RegKey*> childOrder;
    std::vector<const RegValue*> valueOrder;
    bool childrenMoved = false, valuesMoved = false;
    // Its section in a hive read as the device wrote it, whose sub-keys
    // not built yet are still only text there; -1 for any other key.
    int32_t section = -1;

    RegKey() = default;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    // Frees the sub-keys one level at a time, so a deep tree cannot
    // exhaust the stack.
    ~RegKey()
    {
        std::vector<std::unique_ptr<RegKey>> doomed;
        for (auto& [f, c] : children)
            doomed.push_back(std::move(c));
        children.clear();
        while (!doomed.empty()) {
            std::unique_ptr<RegKey> k = std::move(doomed.back());
            doomed.pop_back();
            for (auto& [f, c] : k->children)
                doomed.push_back(std::move(c));
            k->children.clear();
        }
    }

    RegKey* child(std::u16string_view n)
    {
        auto it = children.find(n);
        return it == children.end() ? nullptr : it->second.get();
    }
    RegValue* value(std::u16string_view n)
    {
        auto it = values.find(n);
        return it == values.end() ? nullptr : &it->second;
    }
};

std::vector<std::u16string_view> splitKeyPath(std::u16string_view path)
{
    std::vector<std::u16string_view> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find(u'\\', i);
        if (j == std::u16string_view::npos)
            j = path.size();
        if (j > i)
            parts.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// Levels below the root a key path names, counted without splitting it.
size_t keyPathDepth(std::u16string_view path)
{
    size_t parts = 0;
    bool inName = false;
    for (char16_t c : path) {
        if (c == u'\\') {
            inName = false;
        } else if (!inName) {
            inName = true;
            ++parts;
        }
    }
    return parts ? parts - 1 : 0;
}

struct RootName {
    HKEY handle;
    const char16_t* name;
};
const RootName kRoots[] = {
    {HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, u"HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, u"HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, u"HKEY_USERS"},
};
constexpr size_t kRootCount = sizeof kRoots / sizeof kRoots[0];

// ---------------------------------------------------------------- the hive as the device writes it
//
// A hive the device wrote itself is read by a scan that checks that the
// text is exactly what writing its keys would give, without building them:
// every line in the one form the writer uses, every key after its parent
// and its elder sibling, nothing twice, within the device's bounds. Such a
// text is its keys, so a key is built only when the program asks for it and
// the others are written back as the bytes they were. Any other text takes
// the reader above, which builds every key and finds what is wrong.

struct HiveSection {
    uint32_t offset = 0;      // of its "[" line
    uint32_t end = 0;         // past the blank line that ends it
    uint32_t subtreeEnd = 0;  // the index of the first section after its sub-keys
    uint16_t depth = 0;       // levels below its root
    uint8_t root = 0;
    bool built = false;
};

struct ScannedHive {
    std::vector<HiveSection> sections;
    size_t values = 0;
};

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
        uint64_t fromA = low7 + (0x80 - 'a') * ones;       // top bit: at least "a"
        uint64_t pastZ = low7 + (0x80 - 'z' - 1) * ones;   // top bit: past "z"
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
    Block digit =
        _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('0' - 1)), _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), c));
    Block letter =
        _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('a' - 1)), _mm256_cmpgt_epi8(_mm256_set1_epi8('f' + 1), c));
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

bool scanWrittenHive(std::string_view text, ScannedHive& out, size_t maxKeys, size_t maxValues, size_t maxDepth)
{
#ifdef ZEB_SCAN32
    if (gWideScan)
        return scan32::scanWrittenHive(text, out, maxKeys, maxValues, maxDepth);
#endif
    return scan16::scanWrittenHive(text, out, maxKeys, maxValues, maxDepth);
}

// ---------------------------------------------------------------- a large hive, mapped through the start
//
// A large hive is mapped, not read: its pages are the file cache's own,
// where a read fills as many new pages of ours, which costs more than its
// scan (4 ms for 10 MB here). A read lease keeps everyone else from opening
// the file to write or truncating it while it is mapped: the kernel holds
// them and tells us (SIGIO, to the device's thread), and the text is then
// copied into pages of our own at the same address before the lease goes.
// The message loop makes that copy anyway once the first frame is out, so
// from then on the hive's text is ours, as when it is read.

constexpr size_t kMapFrom = 1u << 20;

// Plain data: the signal handler reads and changes it.
struct HiveMapping {
    char* base = nullptr;
    size_t size = 0, length = 0;  // the text, and the whole pages mapped
    int fd = -1;                  // holds the lease while the pages are the file's
    struct stat mapped {};        // the file as it was mapped
};
HiveMapping gMapping;
// The file was not what was mapped when the text was copied: another
// program changed it (a lease is broken by force after a while, when
// this process is stopped and cannot answer).
volatile sig_atomic_t gMappedFileChanged = 0;
struct sigaction gPreviousIoAction;
bool gIoHandlerInstalled = false;
bool gLeaseMappedHives = true;  // tests map without one, to change the file under it

// Copies the mapped text into pages of our own at its address and lets
// the lease go; only calls a signal handler may make. False when the copy
// could not be made (no memory): the pages stay the file's, and the lease.
bool copyMappedHive()
{
    if (gMapping.fd < 0)
        return true;
    void* copy = ::mmap(nullptr, gMapping.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED)
        return false;
    size_t done = 0;
    while (done < gMapping.size) {
        ssize_t n = ::pread(gMapping.fd, static_cast<char*>(copy) + done, gMapping.size - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    struct stat now {};
    const struct stat& was = gMapping.mapped;
    bool same = done == gMapping.size && ::fstat(gMapping.fd, &now) == 0 && now.st_size == was.st_size &&
                now.st_mtim.tv_sec == was.st_mtim.tv_sec && now.st_mtim.tv_nsec == was.st_mtim.tv_nsec &&
                now.st_ctim.tv_sec == was.st_ctim.tv_sec && now.st_ctim.tv_nsec == was.st_ctim.tv_nsec;
    if (!same)
        gMappedFileChanged = 1;
    if (::mremap(copy, gMapping.length, gMapping.length, MREMAP_MAYMOVE | MREMAP_FIXED, gMapping.base) ==
        MAP_FAILED) {
        ::munmap(copy, gMapping.length);
        return false;
    }
    ::close(gMapping.fd);
    gMapping.fd = -1;
    return true;
}

void onHiveLeaseBroken(int sig, siginfo_t* info, void* context)
{
    int saved = errno;
    copyMappedHive();
    errno = saved;
    const struct sigaction& before = gPreviousIoAction;
    if (before.sa_flags & SA_SIGINFO) {
        if (before.sa_sigaction)
            before.sa_sigaction(sig, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(sig);
    }
}

// Keeps the lease-break signal off while the mapping changes hands.
class IoSignalHeld {
public:
    IoSignalHeld()
    {
        sigset_t io;
        sigemptyset(&io);
        sigaddset(&io, SIGIO);
        pthread_sigmask(SIG_BLOCK, &io, &before_);
    }
    ~IoSignalHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

private:
    sigset_t before_;
};

// A file's bytes in memory: read into memory of their own, which nothing
// fills first, or mapped (see above).
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(FileBytes&& o) noexcept { *this = std::move(o); }
    FileBytes& operator=(FileBytes&& o) noexcept
    {
        if (this != &o) {
            release();
            heap_ = std::move(o.heap_);
            mapped_ = o.mapped_;
            length_ = o.length_;
            size_ = o.size_;
            o.mapped_ = nullptr;
            o.length_ = o.size_ = 0;
        }
        return *this;
    }
    ~FileBytes() { release(); }

    const char* data() const { return mapped_ ? mapped_ : heap_.get(); }
    size_t size() const { return size_; }
    std::string_view view() const { return {data(), size_}; }

    // Reads what fd holds, st_size bytes or more; false with errno.
    bool read(int fd, size_t expected, size_t most)
    {
        // One read into a buffer of the file's size and one byte more,
        // which finds the end; a file that grew meanwhile is read on.
        size_t capacity = expected + 1;
        heap_.reset(new char[capacity]);
        for (;;) {
            if (size_ == capacity) {
                if (capacity > most)
                    return true;
                size_t more = std::min(capacity * 2, most + 1);
                std::unique_ptr<char[]> grown(new char[more]);
                std::memcpy(grown.get(), heap_.get(), size_);
                heap_ = std::move(grown);
                capacity = more;
            }
            ssize_t n = ::read(fd, heap_.get() + size_, capacity - size_);
            if (n == 0)
                return true;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            size_ += size_t(n);
        }
    }

    // Maps the file fd under a read lease, which fd then holds; false when
    // it cannot be had (another holds the file open to write, or it is not
    // ours, or the file system keeps no leases): it is then read.
    bool map(int fd, const struct stat& st)
    {
        // A break of the lease waits until the mapping is known.
        IoSignalHeld held;
        if (gMapping.fd >= 0 || (gLeaseMappedHives && ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0))
            return false;
        if (!gIoHandlerInstalled) {
            struct sigaction sa {};
            sa.sa_sigaction = onHiveLeaseBroken;
            sa.sa_flags = SA_SIGINFO | SA_RESTART;
            sigemptyset(&sa.sa_mask);
            gIoHandlerInstalled = ::sigaction(SIGIO, &sa, &gPreviousIoAction) == 0;
        }
        // Told to this thread, the registry's, not to one of curl's.
        struct f_owner_ex owner {
            F_OWNER_TID, int(::gettid())
        };
        size_t size = size_t(st.st_size);
        size_t page = size_t(::sysconf(_SC_PAGESIZE));
        size_t length = (size + page - 1) / page * page;
        void* base = MAP_FAILED;
        if (gIoHandlerInstalled && ::fcntl(fd, F_SETOWN_EX, &owner) == 0 && ::fcntl(fd, F_SETSIG, SIGIO) == 0)
            base = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (base == MAP_FAILED) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            return false;
        }
        mapped_ = static_cast<char*>(base);
        length_ = length;
        size_ = size;
        gMapping.base = mapped_;
        gMapping.size = size;
        gMapping.length = length;
        gMapping.mapped = st;
        gMapping.fd = fd;
        gMappedFileChanged = 0;
        return true;
    }

private:
    void release()
    {
        if (mapped_) {
            IoSignalHeld held;
            if (gMapping.base == mapped_) {
                if (gMapping.fd >= 0)
                    ::close(gMapping.fd);
                gMapping = HiveMapping{};
            }
            ::munmap(mapped_, length_);
        }
        heap_.reset();
        mapped_ = nullptr;
        length_ = size_ = 0;
    }

    std::unique_ptr<char[]> heap_;
    char* mapped_ = nullptr;
    size_t length_ = 0;
    size_t size_ = 0;
};

// How the hive file was found.
struct HiveFile {
    enum State { Missing, Read, TooLarge, Unreadable } state = Missing;
    FileBytes text;
    std::string error;  // Unreadable: why
};

// The device runs on one thread, so the registry needs no lock.
class Registry {
public:
    // Loads the hive of the current device on first use.
    void ensureLoaded()
    {
        if (loaded_)
            return;
        loaded_ = true;
        for (size_t i = 0; i < kRootCount; ++i) {
            roots_[i] = std::make_unique<RegKey>();
            roots_[i]->name = kRoots[i].name;
            roots_[i]->pathBytes = putText(nullptr, kRoots[i].name, false);
            // A root's section is counted whether it is written or not.
            bytes_ += sectionBytes(roots_[i].get());
        }
        folder_ = config().deviceDir + "/Windows";
        std::optional<std::string> hive = hostPath(u"/Windows/registry");
        path_ = hive ? *hive : folder_ + "/registry";
        outside_ = !hive;
        if (outside_) {
            logDiagnostic("registry " + path_ + ": refused, it leads out of the device directory; not read");
            return;
        }
        removeStaleTemporaries();
        HiveFile file = readHiveFile();
        std::string damage;
        switch (file.state) {
        case HiveFile::Missing: return;
        case HiveFile::Read:
            if (readsWritten && adoptWritten(file.text))
                return;
            damage = loadText(file.text.view());
            break;
        case HiveFile::TooLarge:
            damage = "it is larger than the " + std::to_string(kMaxHiveBytes >> 20) + " MB the device accepts";
            break;
        case HiveFile::Unreadable: damage = file.error; break;
        }
        if (damage.empty())
            return;
        logDiagnostic("registry " + path_ + ": " + damage);
        // Kept aside before anything replaces it, then written anew with
        // what could be read, so the next start finds a sound hive.
        damagedInPlace_ = true;
        std::string error;
        std::string aside = keepAside(error);
        if (aside.empty()) {
            tellUser("hive-damaged",
                     "The settings file " + path_ + " is damaged (" + damage + ") and could not be kept aside (" +
                         error + "). The settings that could be read are used, but changes to them are not saved.");
            return;
        }
        tellUser("hive-damaged", "The settings file " + path_ + " was damaged (" + damage +
                                     "). The settings that could be read are used; the damaged file is kept as " +
                                     aside + ".");
        save();
    }

    void reset()
    {
        loaded_ = false;
        written_ = false;
        text_ = FileBytes{};
        gMappedFileChanged = 0;
        scan_ = ScannedHive{};
        built_.clear();
        held_ = false;
        damagedInPlace_ = false;
        outside_ = false;
        handles_.clear();
        for (auto& r : roots_)
            r.reset();
        bytes_ = kHiveHeader.size() + 2;
        keys_ = 0;
        values_ = 0;
    }

    RegKey* keyOf(HKEY h)
    {
        for (size_t i = 0; i < kRootCount; ++i)
            if (h == kRoots[i].handle)
                return roots_[i].get();
        auto it = handles_.find(reinterpret_cast<uintptr_t>(h));
        return it == handles_.end() ? nullptr : it->second;
    }

    // The sub-key of k named name, built from the hive's text the first
    // time it is asked for.
    RegKey* findChild(RegKey* k, std::u16string_view name)
    {
        if (RegKey* c = k->child(name))
            return c;
        if (!written_ || gMappedFileChanged)
            return nullptr;
        uint32_t i, end;
        if (!fileChildren(k, i, end))
            return nullptr;
        for (; i < end; i = scan_.sections[i].subtreeEnd)
            if (!scan_.sections[i].built && sameName(lastPart(i), name))
                return build(i, k);
        return nullptr;
    }

    HKEY open(RegKey* k)
    {
        uintptr_t v = next_;
        next_ += 4;
        handles_[v] = k;
        return reinterpret_cast<HKEY>(v);
    }

    bool close(HKEY h)
    {
        for (size_t i = 0; i < kRootCount; ++i)
            if (h == kRoots[i].handle)
                return true;
        return handles_.erase(reinterpret_cast<uintptr_t>(h)) > 0;
    }

    // A new sub-key, or null with the reason when it would take the hive
    // beyond what the device accepts.
    RegKey* addChild(RegKey* k, std::u16string_view name, LONG& error)
    {
        size_t pathBytes = k->pathBytes + 1 + putText(nullptr, name, false);
        if (k->depth + 1 > kMaxDepth) {
            error = ERROR_INVALID_PARAMETER;
            return nullptr;
        }
        if (keys_ + 1 > kMaxKeys || bytes_ + pathBytes + 4 > kMaxHiveBytes) {
            error = ERROR_NOT_ENOUGH_MEMORY;
            return nullptr;
        }
        auto c = std::make_unique<RegKey>();
        c->name = name;
        c->parent = k;
        c->depth = k->depth + 1;
        c->pathBytes = pathBytes;
        RegKey* raw = c.get();
        k->children.emplace(std::u16string(name), std::move(c));
        k->childrenMoved = true;
        keys_++;
        bytes_ += sectionBytes(raw);
        return raw;
    }

    // Removes a key with everything below it.
    void removeKey(RegKey* k)
    {
        std::vector<RegKey*> todo{k};
        while (!todo.empty()) {
            RegKey* x = todo.back();
            todo.pop_back();
            keys_--;
            bytes_ -= sectionBytes(x);
            for (auto& [f, v] : x->values)
                forgetValue(v);
            for (auto& [f, c] : x->children)
                todo.push_back(c.get());
        }
        // Whatever may still name the key or its sub-keys now names nothing.
        std::erase_if(handles_, [&](const auto& h) {
            for (RegKey* p = h.second; p; p = p->parent)
                if (p == k)
                    return true;
            return false;
        });
        RegKey* parent = k->parent;
        parent->children.erase(parent->children.find(std::u16string_view(k->name)));
        parent->childrenMoved = true;
    }

    // Sets a value; false when that would take the hive beyond what the
    // device accepts.
    bool setValue(RegKey* k, std::u16string_view name, DWORD type, std::vector<BYTE> data)
    {
        RegValue* v = k->value(name);
        size_t now = valueLine(nullptr, v ? std::u16string_view(v->name) : name, type, data);
        size_t before = v ? valueLine(nullptr, v->name, v->type, v->data) : 0;
        if ((!v && values_ + 1 > kMaxValues) || bytes_ - before + now > kMaxHiveBytes)
            return false;
        bytes_ = bytes_ - before + now;
        if (v) {
            v->type = type;
            v->data = std::move(data);
        } else {
            k->values.emplace(std::u16string(name),
                              RegValue{std::u16string(name), type, std::move(data), ++valuesAdded_});
            k->valuesMoved = true;
            values_++;
        }
        return true;
    }

    void removeValue(RegKey* k, std::u16string_view name)
    {
        auto it = k->values.find(name);
        if (it == k->values.end())
            return;
        forgetValue(it->second);
        k->values.erase(it);
        k->valuesMoved = true;
    }

    // Writes the whole hive, or only marks it to be written while saves
    // are held; a failure is a diagnostic the user is told of.
    bool save()
    {
        if (holding_) {
            held_ = true;
            return true;
        }
        return write(tellUser, ", the change is undone: ");
    }

    void hold() { holding_ = true; }

    // The held saves as one. No call the program made sees its failure,
    // so the user is told whatever the program shows; what was changed
    // stays in memory and is written with the next save.
    void endHolding()
    {
        bool due = held_;
        holding_ = held_ = false;
        if (due)
            write(tellUserUnreported, "; they stay in use and are saved with the next change: ");
    }

    bool readsWritten = true;
    bool readAsWritten() const { return written_; }

    std::vector<HiveKey> snapshot()
    {
        buildAll();
        std::vector<HiveKey> keys;
        walk([&](const std::u16string& path, const RegKey* k) {
            if (!k->parent && k->values.empty())
                return;
            HiveKey hk;
            hk.path = path;
            for (const RegValue* v : k->valueOrder)
                hk.values.push_back(HiveValue{v->name, v->type, v->data});
            keys.push_back(std::move(hk));
        });
        return keys;
    }

private:
    // Writes the whole hive; when it cannot, tells the user why, with what
    // became of the change after "could not be saved" when the file was
    // there to be written.
    bool write(void (*tell)(std::string_view, std::string_view), std::string_view becameOfIt)
    {
        if (outside_) {
            tell("hive-save", "The settings could not be saved: " + path_ + " leads out of the device directory.");
            return false;
        }
        // What it held besides the keys built is not known any more; the
        // file stays as the other program left it.
        if (written_ && gMappedFileChanged) {
            tell("hive-save", "The settings could not be saved: " + path_ +
                                  " was changed by another program while Zeb was reading it.");
            return false;
        }
        if (damagedInPlace_) {
            std::string error;
            if (keepAside(error).empty()) {
                tell("hive-save", "The settings could not be saved: the damaged settings file " + path_ +
                                      " could not be kept aside (" + error + ").");
                return false;
            }
        }
        std::string text;
        text.reserve(bytes_);
        text += kHiveHeader;
        text += "\n\n";
        if (written_) {
            std::string path;
            for (auto& root : roots_)
                writeWritten(text, path, root.get());
        } else
            walk([&](const std::u16string& path, const RegKey* k) {
                if (!k->parent && k->values.empty())
                    return;
                text += '[';
                putText(&text, path, false);
                text += "]\n";
                for (const RegValue* v : k->valueOrder)
                    valueLine(&text, v->name, v->type, v->data);
                text += '\n';
            });
        std::string error;
        if (writeHiveFile(text, error))
            return true;
        tell("hive-save", "The settings could not be saved" + std::string(becameOfIt) + error);
        return false;
    }

    static size_t sectionBytes(const RegKey* k) { return k->pathBytes + 4; }  // "[", "]\n", "\n"

    // ------------------------------------------------ a hive as the device wrote it

    // Takes text as the hive when it is exactly what the writer gives for
    // its keys: only the roots' values are read now.
    bool adoptWritten(FileBytes& text)
    {
        if (!scanWrittenHive(text.view(), scan_, kMaxKeys, kMaxValues, kMaxDepth)) {
            scan_ = ScannedHive{};
            return false;
        }
        size_t bytes = text.size(), keys = 0;
        for (size_t r = 0; r < kRootCount; ++r) {
            rootSection_[r] = -1;
            rootBegin_[r] = rootEnd_[r] = 0;
        }
        for (uint32_t i = 0; i < scan_.sections.size(); ++i) {
            const HiveSection& sec = scan_.sections[i];
            if (rootEnd_[sec.root] == 0)
                rootBegin_[sec.root] = i;
            rootEnd_[sec.root] = i + 1;
            if (sec.depth == 0)
                rootSection_[sec.root] = int32_t(i);
            else
                keys++;
        }
        // The writer leaves out a root without values; the bounds count it.
        for (size_t r = 0; r < kRootCount; ++r)
            if (rootSection_[r] < 0)
                bytes += sectionBytes(roots_[r].get());
        if (bytes > kMaxHiveBytes) {
            scan_ = ScannedHive{};
            return false;
        }
        text_ = std::move(text);
        written_ = true;
        bytes_ = bytes;
        keys_ = keys;
        values_ = scan_.values;
        for (size_t r = 0; r < kRootCount; ++r) {
            roots_[r]->section = rootSection_[r];
            if (rootSection_[r] >= 0) {
                scan_.sections[size_t(rootSection_[r])].built = true;
                readValues(uint32_t(rootSection_[r]), roots_[r].get());
            }
        }
        return true;
    }

    std::string_view sectionPath(uint32_t i) const
    {
        const HiveSection& sec = scan_.sections[i];
        std::string_view t(text_.data() + sec.offset + 1, sec.end - sec.offset - 1);
        return t.substr(0, t.find('\n') - 1);
    }

    std::string_view lastPart(uint32_t i) const
    {
        std::string_view path = sectionPath(i);
        return path.substr(path.rfind('\\') + 1);
    }

    // The sections of k's sub-keys in the hive's text: [i, end), stepping
    // from one to the next by their subtreeEnd.
    bool fileChildren(const RegKey* k, uint32_t& i, uint32_t& end) const
    {
        if (!k->parent) {
            size_t r = size_t(
                std::find_if(std::begin(roots_), std::end(roots_), [&](const auto& root) { return root.get() == k; }) -
                std::begin(roots_));
            if (r >= kRootCount || rootEnd_[r] == 0)
                return false;
            i = rootBegin_[r] + (rootSection_[r] >= 0 ? 1 : 0);
            end = rootEnd_[r];
            return true;
        }
        if (k->section < 0)
            return false;
        i = uint32_t(k->section) + 1;
        end = scan_.sections[size_t(k->section)].subtreeEnd;
        return true;
    }

    // The values of section i, in their order, into k; already counted.
    void readValues(uint32_t i, RegKey* k)
    {
        const HiveSection& sec = scan_.sections[i];
        std::string_view t(text_.data() + sec.offset, sec.end - sec.offset);
        size_t pos = t.find('\n') + 1;
        while (pos < t.size() && t[pos] != '\n') {
            size_t nl = t.find('\n', pos);
            HiveValue v;
            bool badText = false;
            readValueLine(t.substr(pos, nl - pos), v, badText);
            std::u16string name = v.name;
            k->values.emplace(std::move(name), RegValue{std::move(v.name), v.type, std::move(v.data), ++valuesAdded_});
            pos = nl + 1;
        }
        k->valuesMoved = true;
    }

    // The key of section i, a sub-key of parent, as a key in memory.
    RegKey* build(uint32_t i, RegKey* parent)
    {
        bool bad = false;
        auto c = std::make_unique<RegKey>();
        c->name = decodeText(lastPart(i), bad);
        c->parent = parent;
        c->depth = parent->depth + 1;
        c->pathBytes = sectionPath(i).size();
        c->section = int32_t(i);
        RegKey* raw = c.get();
        readValues(i, raw);
        std::u16string name = raw->name;
        parent->children.emplace(std::move(name), std::move(c));
        parent->childrenMoved = true;
        scan_.sections[i].built = true;
        built_[i] = raw;
        return raw;
    }

    // Every key of the hive's text in memory.
    void buildAll()
    {
        if (!written_ || gMappedFileChanged)
            return;
        std::vector<RegKey*> chain;
        for (uint32_t i = 0; i < scan_.sections.size(); ++i) {
            const HiveSection& sec = scan_.sections[i];
            chain.resize(sec.depth);
            if (sec.depth == 0) {
                chain.push_back(roots_[sec.root].get());
                continue;
            }
            if (chain.empty() || chain[0] != roots_[sec.root].get()) {
                chain.assign(1, roots_[sec.root].get());
            }
            RegKey* k = sec.built ? built_[i] : build(i, chain[sec.depth - 1]);
            chain.push_back(k);
        }
    }

    // k and everything below it as the writer writes them: keys still only
    // text are copied as they stand, in their place among the others.
    void writeWritten(std::string& out, std::string& path, RegKey* k)
    {
        size_t pathLength = path.size();
        if (k->parent)
            path += '\\';
        putText(&path, k->name, false);
        putInOrder(k);
        if (k->parent || !k->values.empty()) {
            out += '[';
            out += path;
            out += "]\n";
            for (const RegValue* v : k->valueOrder)
                valueLine(&out, v->name, v->type, v->data);
            out += '\n';
        }
        // The sub-keys not in the text, in their place by name.
        std::vector<RegKey*> added;
        for (RegKey* c : k->childOrder)
            if (c->section < 0)
                added.push_back(c);
        size_t next = 0;
        uint32_t i = 0, end = 0;
        if (fileChildren(k, i, end)) {
            bool bad = false;
            for (; i < end; i = scan_.sections[i].subtreeEnd) {
                if (next < added.size()) {
                    std::u16string name = decodeText(lastPart(i), bad);
                    while (next < added.size() && FoldedLess()(added[next]->name, name))
                        writeWritten(out, path, added[next++]);
                }
                const HiveSection& sec = scan_.sections[i];
                if (sec.built) {
                    writeWritten(out, path, built_[i]);
                } else {
                    uint32_t stop = sec.subtreeEnd < scan_.sections.size() ? scan_.sections[sec.subtreeEnd].offset
                                                                           : uint32_t(text_.size());
                    out.append(text_.data() + sec.offset, stop - sec.offset);
                }
            }
        }
        while (next < added.size())
            writeWritten(out, path, added[next++]);
        path.resize(pathLength);
    }

    void forgetValue(const RegValue& v)
    {
        values_--;
        bytes_ -= valueLine(nullptr, v.name, v.type, v.data);
    }

    RegKey* rootByName(std::u16string_view n)
    {
        for (size_t i = 0; i < kRootCount; ++i)
            if (sameFolded(n, kRoots[i].name))
                return roots_[i].get();
        return nullptr;
    }

    // Every key, each before its sub-keys, roots first, with its whole
    // path and its values; sub-keys and values in the order of their names.
    // No recursion, however deep the tree.
    void walk(const std::function<void(const std::u16string&, const RegKey*)>& visit)
    {
        struct Frame {
            RegKey* key;
            size_t next;
            size_t pathLength;
        };
        std::u16string path;
        std::vector<Frame> stack;
        auto enter = [&](RegKey* k) {
            putInOrder(k);
            visit(path, k);
            stack.push_back(Frame{k, 0, path.size()});
        };
        for (auto& root : roots_) {
            path = root->name;
            enter(root.get());
            while (!stack.empty()) {
                Frame& f = stack.back();
                if (f.next == f.key->childOrder.size()) {
                    stack.pop_back();
                    continue;
                }
                RegKey* c = f.key->childOrder[f.next++];
                path.resize(f.pathLength);
                path += u'\\';
                path += c->name;
                enter(c);
            }
        }
    }

    static void putInOrder(RegKey* k)
    {
        auto byName = [](const auto* a, const auto* b) { return FoldedLess()(a->name, b->name); };
        if (k->childrenMoved || k->childOrder.size() != k->children.size()) {
            k->childOrder.clear();
            for (const auto& [n, c] : k->children)
                k->childOrder.push_back(c.get());
            std::sort(k->childOrder.begin(), k->childOrder.end(), byName);
            k->childrenMoved = false;
        }
        if (k->valuesMoved || k->valueOrder.size() != k->values.size()) {
            k->valueOrder.clear();
            for (const auto& [n, v] : k->values)
                k->valueOrder.push_back(&v);
            std::sort(k->valueOrder.begin(), k->valueOrder.end(),
                      [](const RegValue* a, const RegValue* b) { return a->added < b->added; });
            k->valuesMoved = false;
        }
    }

    // Builds the keys of a hive's text within the device's limits. Returns
    // the first problem met, or nothing when the text was read whole.
    std::string loadText(std::string_view text)
    {
        std::vector<std::string> problems;
        size_t more = 0;
        // The path of the key read last, so that the next one, most often
        // its sibling or its sub-key, is found from where they part.
        std::vector<RegKey*> chain;
        RegKey* current = nullptr;
        HiveReader reader;
        reader.problem = [&](size_t line, const std::string& what) {
            if (problems.size() < 20)
                problems.push_back("line " + std::to_string(line) + ": " + what);
            else
                more++;
        };
        reader.key = [&](std::u16string&& path, size_t line) {
            if (keyPathDepth(path) > kMaxDepth) {
                reader.problem(line, "key nested deeper than the " + std::to_string(kMaxDepth) +
                                         " levels the device accepts");
                return Take::Skip;
            }
            std::vector<std::u16string_view> parts = splitKeyPath(path);
            RegKey* root = rootByName(parts[0]);
            if (!root) {
                reader.problem(line, "key [" + encodeText(path) + "] is under no root");
                return Take::Skip;
            }
            size_t same = 0;
            if (!chain.empty() && chain[0] == root) {
                same = 1;
                while (same < parts.size() && same < chain.size() && sameFolded(parts[same], chain[same]->name))
                    same++;
            }
            chain.resize(same);
            if (same == 0)
                chain.push_back(root);
            for (size_t i = chain.size(); i < parts.size(); ++i) {
                RegKey* k = chain.back();
                RegKey* c = k->child(parts[i]);
                LONG error = ERROR_SUCCESS;
                if (!c && !(c = addChild(k, parts[i], error))) {
                    reader.problem(line, "the hive holds more keys than the device accepts");
                    return Take::Stop;
                }
                chain.push_back(c);
            }
            current = chain.back();
            return Take::Keep;
        };
        reader.value = [&](HiveValue&& v, size_t line) {
            if (!setValue(current, v.name, v.type, std::move(v.data))) {
                reader.problem(line, "the hive holds more values than the device accepts");
                return Take::Stop;
            }
            return Take::Keep;
        };
        readHiveText(text, reader);
        for (const std::string& p : problems)
            logDiagnostic("registry " + path_ + ": " + p);
        if (more)
            logDiagnostic("registry " + path_ + ": and " + std::to_string(more) + " more problems");
        return problems.empty() ? std::string() : problems.front();
    }

    // ------------------------------------------------ the hive's own file
    //
    // Every touch of the hive file on disk is here (its path found once, by
    // hostPath, at the load): reading it, keeping a damaged one aside,
    // replacing it, and clearing away temporaries. Each goes through its
    // folder as opened beneath the device, never through a link.

    HiveFile readHiveFile()
    {
        HiveFile f;
        int folder = openDeviceFolder(folder_, false);
        // Not blocking: a pipe in the hive's place must not hang the start.
        int fd = folder < 0 ? -1 : ::openat(folder, "registry", O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
        int openError = errno;
        if (folder >= 0)
            ::close(folder);
        if (fd < 0) {
            errno = openError;
            if (errno == ELOOP)
                logDiagnostic("registry " + path_ + ": a link, not read");
            if (errno != ENOENT) {
                f.state = HiveFile::Unreadable;
                f.error = std::string("cannot open it: ") + std::strerror(errno);
            }
            return f;
        }
        struct stat st;
        f.state = HiveFile::Read;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            f.state = HiveFile::Unreadable;
            f.error = "it is not a file";
        } else if (uint64_t(st.st_size) > kMaxHiveBytes) {
            f.state = HiveFile::TooLarge;
        } else {
            bool mapped = size_t(st.st_size) >= kMapFrom && f.text.map(fd, st);
            if (mapped) {
                fd = -1;  // the lease's now
            } else if (!f.text.read(fd, size_t(st.st_size), kMaxHiveBytes)) {
                f.state = HiveFile::Unreadable;
                f.error = std::string("cannot read it: ") + std::strerror(errno);
            } else if (f.text.size() > kMaxHiveBytes) {
                f.state = HiveFile::TooLarge;
            }
        }
        if (fd >= 0)
            ::close(fd);
        if (f.state != HiveFile::Read)
            f.text = FileBytes{};
        return f;
    }

    // Keeps the damaged hive under the first free name of registry.damaged,
    // registry.damaged.2, ...: as a second name of the same file, so the
    // hive stays in place until it is replaced, or else moved there.
    // Returns the name, or nothing with the reason in error.
    std::string keepAside(std::string& error)
    {
        int folder = openDeviceFolder(folder_, false);
        if (folder < 0) {
            error = std::strerror(errno);
            return {};
        }
        std::string kept;
        for (int n = 1; n <= 1000 && kept.empty(); ++n) {
            std::string aside = std::string("registry.damaged") + (n == 1 ? std::string() : "." + std::to_string(n));
            if (::linkat(folder, "registry", folder, aside.c_str(), 0) == 0 ||
                (errno != EEXIST && ::renameat2(folder, "registry", folder, aside.c_str(), RENAME_NOREPLACE) == 0)) {
                damagedInPlace_ = false;
                kept = folder_ + "/" + aside;
            } else if (errno != EEXIST) {
                error = std::strerror(errno);
                break;
            }
        }
        ::close(folder);
        if (kept.empty() && error.empty())
            error = "every name for it is taken";
        return kept;
    }

    bool writeHiveFile(const std::string& text, std::string& error)
    {
        int folder = openDeviceFolder(folder_, true);
        if (folder >= 0)
            ::close(folder);
        return replaceFileAtomically(path_, text.data(), text.size(), error);
    }

    // In the folder reached without links, so none is removed outside.
    void removeStaleTemporaries() { dev::removeStaleTemporaries(folder_, "registry"); }

    bool loaded_ = false;
    // The hive was read as the device wrote it: text_ holds it, and its
    // keys are built as they are asked for (built_).
    bool written_ = false;
    FileBytes text_;
    ScannedHive scan_;
    std::unordered_map<uint32_t, RegKey*> built_;
    int32_t rootSection_[kRootCount] = {-1, -1, -1, -1};
    uint32_t rootBegin_[kRootCount] = {}, rootEnd_[kRootCount] = {};
    // Saves are held (holding_), and one was asked for meanwhile (held_).
    bool holding_ = false;
    bool held_ = false;
    uint64_t valuesAdded_ = 0;
    // The hive file is damaged and not yet kept aside: nothing may replace it.
    bool damagedInPlace_ = false;
    // The hive's path leads out of the device directory: never touched.
    bool outside_ = false;
    std::string folder_, path_;
    std::unique_ptr<RegKey> roots_[kRootCount];
    std::map<uintptr_t, RegKey*> handles_;
    uintptr_t next_ = 0x1000;
    // The size of the hive's text as it would be written now (each root
    // counted), and the keys and values below the roots.
    size_t bytes_ = kHiveHeader.size() + 2;
    size_t keys_ = 0;
    size_t values_ = 0;
};

Registry& registry()
{
    static Registry r;
    return r;
}

}  // namespace

bool parseHive(std::string_view text, std::vector<HiveKey>& keys, std::vector<std::string>& problems)
{
    size_t before = problems.size();
    HiveReader reader;
    reader.key = [&](std::u16string&& path, size_t line) {
        keys.push_back(HiveKey{std::move(path), {}, int(line)});
        return Take::Keep;
    };
    reader.value = [&](HiveValue&& v, size_t) {
        keys.back().values.push_back(std::move(v));
        return Take::Keep;
    };
    reader.problem = [&](size_t line, const std::string& what) {
        problems.push_back("line " + std::to_string(line) + ": " + what);
    };
    readHiveText(text, reader);
    return problems.size() == before;
}

std::string formatHive(const std::vector<HiveKey>& keys)
{
    std::string out(kHiveHeader);
    out += "\n\n";
    for (const HiveKey& k : keys) {
        out += "[" + encodeText(k.path) + "]\n";
        for (const HiveValue& v : k.values)
            valueLine(&out, v.name, v.type, v.data);
        out += '\n';
    }
    return out;
}

void readWrittenHivesLazily(bool on) { registry().readsWritten = on; }

bool registryTextMapped() { return gMapping.fd >= 0; }

void copyRegistryText()
{
    IoSignalHeld held;
    copyMappedHive();
}

void leaseMappedHives(bool on) { gLeaseMappedHives = on; }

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

bool registryReadAsWritten()
{
    Registry& r = registry();
    r.ensureLoaded();
    return r.readAsWritten();
}

void resetRegistry()
{
    Registry& r = registry();
    r.reset();
}

std::vector<HiveKey> registrySnapshot()
{
    Registry& r = registry();
    r.ensureLoaded();
    return r.snapshot();
}

void holdRegistrySaves() { registry().hold(); }

void endHeldRegistrySaves() { registry().endHolding(); }

}  // namespace dev

using dev::RegKey;

namespace {

// A name the hive can hold: no line break, which its lines could not carry.
bool storableName(std::u16string_view name) { return !dev::hasLineBreak(name); }

}  // namespace

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    dev::Registry& r = dev::registry();
    r.ensureLoaded();
    RegKey* k = r.keyOf(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    std::vector<std::u16string_view> parts = dev::splitKeyPath(subKey ? subKey : u"");
    for (std::u16string_view p : parts)
        if (!storableName(p))
            return ERROR_INVALID_PARAMETER;
    RegKey* firstNew = nullptr;
    for (std::u16string_view p : parts) {
        RegKey* c = r.findChild(k, p);
        if (!c) {
            LONG error = ERROR_SUCCESS;
            c = r.addChild(k, p, error);
            if (!c) {
                dev::logDiagnostic("registry: a key of " + dev::toUtf8(subKey) +
                                   " would take the hive beyond what the device accepts");
                if (firstNew)
                    r.removeKey(firstNew);
                return error;
            }
            if (!firstNew)
                firstNew = c;
        }
        k = c;
    }
    if (firstNew && !r.save()) {
        r.removeKey(firstNew);
        return ERROR_ACCESS_DENIED;
    }
    if (disposition)
        *disposition = firstNew ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = r.open(k);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    dev::Registry& r = dev::registry();
    r.ensureLoaded();
    RegKey* k = r.keyOf(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    for (std::u16string_view p : dev::splitKeyPath(subKey ? subKey : u"")) {
        k = r.findChild(k, p);
        if (!k)
            return ERROR_FILE_NOT_FOUND;
    }
    *result = r.open(k);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, BYTE* data, LPDWORD dataSize)
{
    dev::Registry& r = dev::registry();
    r.ensureLoaded();
    RegKey* k = r.keyOf(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    const dev::RegValue* v = k->value(valueName ? valueName : u"");
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = v->type;
    if (!dataSize)
        return ERROR_SUCCESS;
    DWORD needed = DWORD(v->data.size());
    if (data && *dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (data && needed)
        std::memcpy(data, v->data.data(), needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    dev::Registry& r = dev::registry();
    r.ensureLoaded();
    RegKey* k = r.keyOf(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    std::u16string name = valueName ? valueName : u"";
    if (!storableName(name))
        return ERROR_INVALID_PARAMETER;

    std::vector<BYTE> bytes(data, data + dataSize);
    std::optional<dev::RegValue> old;
    if (const dev::RegValue* v = k->value(name))
        old = *v;
    // The hive already holds exactly this: nothing to write (every start
    // sets the column defaults again).
    if (old && old->type == type && old->data == bytes)
        return ERROR_SUCCESS;
    if (!r.setValue(k, name, type, std::move(bytes))) {
        dev::logDiagnostic("registry: the value " + dev::toUtf8(name) +
                           " would take the hive beyond what the device accepts");
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (r.save())
        return ERROR_SUCCESS;
    if (old)
        r.setValue(k, name, old->type, std::move(old->data));
    else
        r.removeValue(k, name);
    return ERROR_ACCESS_DENIED;
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    dev::Registry& r = dev::registry();
    r.ensureLoaded();
    RegKey* k = r.keyOf(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    std::u16string name = valueName ? valueName : u"";
    const dev::RegValue* v = k->value(name);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    dev::RegValue old = *v;
    r.removeValue(k, name);
    if (r.save())
        return ERROR_SUCCESS;
    r.setValue(k, old.name, old.type, std::move(old.data));
    return ERROR_ACCESS_DENIED;
}

LONG RegCloseKey(HKEY key)
{
    dev::Registry& r = dev::registry();
    return r.close(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
