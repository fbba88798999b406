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

#include <dirent.h>
#include <fcntl.h>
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
        size_t nameEnd;
        if (v[0] == '@') {
            nameEnd = 1;
        } else if (v[0] == '"') {
            std::string name;
            nameEnd = readQuoted(v, name);
            if (nameEnd == 0) {
                r.problem(first, "value name not closed");
                continue;
            }
            value.name = decodeText(name, badText);
        } else {
            r.problem(first, "not a key, a value or a comment");
            continue;
        }
        std::string_view rest = trim(v.substr(nameEnd));
        if (rest.empty() || rest[0] != '=') {
            r.problem(first, "no = after the value name");
            continue;
        }
        rest = trim(rest.substr(1));
        if (rest == "-") {
            r.problem(first, "removing a value is not supported");
            continue;
        }
        std::string wrong = parseData(rest, value, badText);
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

// How the hive file was found.
struct HiveFile {
    enum State { Missing, Read, TooLarge, Unreadable } state = Missing;
    std::string text;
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
        case HiveFile::Read: damage = loadText(file.text); break;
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

    std::vector<HiveKey> snapshot()
    {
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
        int fd = folder < 0 ? -1 : ::openat(folder, "registry", O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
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
            f.text.reserve(size_t(st.st_size));
            char buf[65536];
            for (;;) {
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n == 0)
                    break;
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    f.state = HiveFile::Unreadable;
                    f.error = std::string("cannot read it: ") + std::strerror(errno);
                    break;
                }
                f.text.append(buf, size_t(n));
                if (f.text.size() > kMaxHiveBytes) {
                    f.state = HiveFile::TooLarge;
                    break;
                }
            }
        }
        ::close(fd);
        if (f.state != HiveFile::Read)
            f.text.clear();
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
        RegKey* c = k->child(p);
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
        k = k->child(p);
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
