// What the registry's files share (registry.cpp, registry_text.cpp,
// hive_scan.cpp, hive_map.cpp), and nothing outside them includes: the
// device's bounds on the hive, the text's reader and writer, the scan of a
// hive as the device writes it, and a file's bytes read or mapped.
#pragma once

#include "core.h"
#include "services.h"

#include <csignal>
#include <functional>
#include <memory>

#include <sys/stat.h>

namespace dev::hive {

constexpr std::string_view kHiveHeader = "Windows Registry Editor Version 5.00";

// What the device accepts. The file's size bounds the text it reads and
// writes; a key's sections repeat its whole path, so the bound on the text
// written also bounds the paths, however deep.
constexpr size_t kMaxHiveBytes = 16u << 20;
constexpr size_t kMaxDepth = 512;  // key levels below a root
constexpr size_t kMaxKeys = 50000;
constexpr size_t kMaxValues = 100000;
constexpr size_t kRootCount = 4;  // HKEY_CLASSES_ROOT, _CURRENT_USER, _LOCAL_MACHINE, HKEY_USERS

// ---------------------------------------------------------------- text (registry_text.cpp)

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

inline size_t putText(std::string* out, std::u16string_view s, bool escape)
{
    return putText(
        out, s.size(), [&](size_t i) { return s[i]; }, escape);
}

std::string encodeText(std::u16string_view s);
// Decodes what encodeText writes; a malformed sequence becomes U+FFFD and
// sets bad.
std::u16string decodeText(std::string_view s, bool& bad);

inline char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

inline bool sameFolded(std::u16string_view a, std::u16string_view b)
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

inline bool hasLineBreak(std::u16string_view s) { return s.find_first_of(u"\r\n") != std::u16string_view::npos; }

// Whether data is a text the hive can show as "text": whole UTF-16 units,
// exactly one terminator, at the end, and no line break.
bool isPlainText(const std::vector<BYTE>& data);

// One value as its line in the hive, ended by a line feed: appended to
// out, or only measured when out is null. Returns its length.
size_t valueLine(std::string* out, std::u16string_view name, DWORD type, const std::vector<BYTE>& data);

// What the reader does with a key or value it has read: keep it, pass over
// it (a key's values go with it), or stop reading.
enum class Take { Keep, Skip, Stop };

struct HiveReader {
    std::function<Take(std::u16string&& path, size_t line)> key;
    std::function<Take(HiveValue&& value, size_t line)> value;  // of the last key kept
    std::function<void(size_t line, const std::string& what)> problem;
};

// One value's line (trimmed, continuations joined) into value; returns an
// empty text on success, else what is wrong.
std::string readValueLine(std::string_view v, HiveValue& value, bool& badText);

// Reads the hive's text form, in UTF-8 (a byte order mark allowed) or in the
// UTF-16LE that registry editors save, and hands on each key and value.
void readHiveText(std::string_view text, const HiveReader& r);

// ---------------------------------------------------------------- the hive as the device writes it (hive_scan.cpp)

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

// Whether text is exactly what the writer gives for its keys, within the
// bounds; out then holds its sections.
bool scanWrittenHive(std::string_view text, ScannedHive& out, size_t maxKeys, size_t maxValues, size_t maxDepth);

// Whether a name in the writer's UTF-8 is name in any case.
bool sameName(std::string_view raw, std::u16string_view name);

// ---------------------------------------------------------------- a large hive, mapped (hive_map.cpp)

constexpr size_t kMapFrom = 1u << 20;

// The file was not what was mapped when the text was copied: another
// program changed it (a lease is broken by force after a while, when
// this process is stopped and cannot answer).
extern volatile sig_atomic_t gMappedFileChanged;

// A file's bytes in memory: read into memory of their own, which nothing
// fills first, or mapped (see hive_map.cpp).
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
    bool read(int fd, size_t expected, size_t most);
    // Maps the file fd under a read lease, which fd then holds; false when
    // it cannot be had (another holds the file open to write, or it is not
    // ours, or the file system keeps no leases): it is then read.
    bool map(int fd, const struct stat& st);

private:
    void release();

    std::unique_ptr<char[]> heap_;
    char* mapped_ = nullptr;
    size_t length_ = 0;
    size_t size_ = 0;
};

}  // namespace dev::hive
