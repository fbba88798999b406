// The registry: keys and values in memory, kept in one hive file in the
// text form that registry editors export, <deviceDir>/Windows/registry.
// The hive keeps every value's type and exact bytes, is loaded at first use
// and is rewritten whole and atomically after each change.
#include "core.h"
#include "services.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dev {

namespace {

constexpr std::string_view kHiveHeader = "Windows Registry Editor Version 5.00";

// ---------------------------------------------------------------- text

// UTF-8 that also carries a lone surrogate (as the three bytes of its code
// point), so every UTF-16 text goes through the hive unchanged.
std::string encodeText(std::u16string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        appendUtf8(out, c);
    }
    return out;
}

// Decodes what encodeText writes; a malformed sequence becomes U+FFFD and
// sets bad.
std::u16string decodeText(std::string_view s, bool& bad) {
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0 && i + size_t(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((t & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (t & 0x3F);
        }
        static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (ok && (c < least[extra] || c > 0x10FFFF)) ok = false;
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

std::u16string folded(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) c = fold(c);
    return out;
}

bool hasLineBreak(std::u16string_view s) { return s.find_first_of(u"\r\n") != std::u16string_view::npos; }

std::string quoted(std::u16string_view s) {
    std::string out = "\"";
    for (char c : encodeText(s)) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Whether data is a text the hive can show as "text": whole UTF-16 units,
// exactly one terminator, at the end, and no line break.
bool isPlainText(const std::vector<BYTE>& data) {
    if (data.size() < 2 || data.size() % 2) return false;
    size_t units = data.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        char16_t c = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
        if ((c == 0) != (i == units - 1) || c == u'\r' || c == u'\n') return false;
    }
    return true;
}

std::u16string textOf(const std::vector<BYTE>& data) {
    std::u16string s;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        s += char16_t(data[i] | (data[i + 1] << 8));
    return s;
}

std::vector<BYTE> bytesOf(std::u16string_view s) {
    std::vector<BYTE> out;
    for (char16_t c : s) {
        out.push_back(BYTE(c & 0xFF));
        out.push_back(BYTE(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at the start of s; returns the length taken, 0 when
// it is not closed.
size_t readQuoted(std::string_view s, std::string& out) {
    out.clear();
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '"') return i + 1;
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        out += s[i];
    }
    return 0;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// ---------------------------------------------------------------- keys in memory

struct RegValue {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct RegKey {
    std::u16string name;  // as first written
    RegKey* parent = nullptr;
    std::map<std::u16string, std::unique_ptr<RegKey>> children;  // by folded name
    std::vector<RegValue> values;

    RegKey* child(std::u16string_view n) {
        auto it = children.find(folded(n));
        return it == children.end() ? nullptr : it->second.get();
    }
    RegKey* addChild(std::u16string_view n) {
        auto k = std::make_unique<RegKey>();
        k->name = n;
        k->parent = this;
        RegKey* raw = k.get();
        children[folded(n)] = std::move(k);
        return raw;
    }
    RegValue* value(std::u16string_view n) {
        std::u16string f = folded(n);
        for (RegValue& v : values)
            if (folded(v.name) == f) return &v;
        return nullptr;
    }
};

std::vector<std::u16string> splitKeyPath(std::u16string_view path) {
    std::vector<std::u16string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find(u'\\', i);
        if (j == std::u16string_view::npos) j = path.size();
        if (j > i) parts.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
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

class Registry {
public:
    std::mutex mutex;

    // Loads the hive of the current device on first use.
    void ensureLoaded() {
        if (loaded_) return;
        loaded_ = true;
        for (size_t i = 0; i < kRootCount; ++i) {
            roots_[i] = std::make_unique<RegKey>();
            roots_[i]->name = kRoots[i].name;
        }
        folder_ = config().deviceDir + "/Windows";
        path_ = folder_ + "/registry";
        removeStaleTemporaries();
        std::string text;
        if (!readFile(text)) return;
        std::vector<HiveKey> keys;
        std::vector<std::string> problems;
        parseHive(text, keys, problems);
        for (const HiveKey& hk : keys) {
            std::vector<std::u16string> parts = splitKeyPath(hk.path);
            RegKey* k = parts.empty() ? nullptr : rootByName(parts[0]);
            if (!k) {
                problems.push_back("line " + std::to_string(hk.line) + ": key [" + encodeText(hk.path) + "] is under no root");
                continue;
            }
            for (size_t i = 1; i < parts.size(); ++i) {
                RegKey* c = k->child(parts[i]);
                k = c ? c : k->addChild(parts[i]);
            }
            for (const HiveValue& hv : hk.values) setValue(k, hv.name, hv.type, hv.data);
        }
        for (const std::string& p : problems) logDiagnostic("registry " + path_ + ": " + p);
    }

    void reset() {
        loaded_ = false;
        handles_.clear();
        for (auto& r : roots_) r.reset();
    }

    RegKey* keyOf(HKEY h) {
        for (size_t i = 0; i < kRootCount; ++i)
            if (h == kRoots[i].handle) return roots_[i].get();
        auto it = handles_.find(reinterpret_cast<uintptr_t>(h));
        return it == handles_.end() ? nullptr : it->second;
    }

    HKEY open(RegKey* k) {
        uintptr_t v = next_;
        next_ += 4;
        handles_[v] = k;
        return reinterpret_cast<HKEY>(v);
    }

    bool close(HKEY h) {
        for (size_t i = 0; i < kRootCount; ++i)
            if (h == kRoots[i].handle) return true;
        return handles_.erase(reinterpret_cast<uintptr_t>(h)) > 0;
    }

    static void setValue(RegKey* k, std::u16string_view name, DWORD type, std::vector<BYTE> data) {
        if (RegValue* v = k->value(name)) {
            v->type = type;
            v->data = std::move(data);
        } else {
            k->values.push_back(RegValue{std::u16string(name), type, std::move(data)});
        }
    }

    // Writes the whole hive; a failure is a diagnostic the user is told of.
    bool save() {
        std::vector<HiveKey> keys;
        for (auto& r : roots_) collect(r.get(), r->name, keys);
        std::string text = formatHive(keys);
        ::mkdir(folder_.c_str(), 0777);
        std::string error;
        if (replaceFileAtomically(path_, text.data(), text.size(), error)) return true;
        tellUser("hive-save", "could not save the registry, the change is undone: " + error);
        return false;
    }

private:
    RegKey* rootByName(std::u16string_view n) {
        for (size_t i = 0; i < kRootCount; ++i)
            if (folded(n) == kRoots[i].name) return roots_[i].get();
        return nullptr;
    }

    static void collect(RegKey* k, const std::u16string& path, std::vector<HiveKey>& out) {
        if (k->parent || !k->values.empty()) {
            HiveKey hk;
            hk.path = path;
            for (const RegValue& v : k->values) hk.values.push_back(HiveValue{v.name, v.type, v.data});
            out.push_back(std::move(hk));
        }
        for (auto& [f, c] : k->children) collect(c.get(), path + u"\\" + c->name, out);
    }

    bool readFile(std::string& text) {
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) != 0) {
            if (n < 0) {
                if (errno == EINTR) continue;
                logDiagnostic("registry " + path_ + ": cannot read: " + std::strerror(errno));
                break;
            }
            text.append(buf, size_t(n));
        }
        ::close(fd);
        return true;
    }

    // In the folder reached without links, so none is removed outside.
    void removeStaleTemporaries() { dev::removeStaleTemporaries(folder_, "registry"); }

    bool loaded_ = false;
    std::string folder_, path_;
    std::unique_ptr<RegKey> roots_[kRootCount];
    std::map<uintptr_t, RegKey*> handles_;
    uintptr_t next_ = 0x1000;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Parses the data after "name=" into a value; returns an empty text on
// success, else what is wrong.
std::string parseData(std::string_view data, HiveValue& v, bool& badText) {
    if (!data.empty() && data[0] == '"') {
        std::string text;
        size_t n = readQuoted(data, text);
        if (n == 0) return "text not closed";
        if (!trim(data.substr(n)).empty()) return "characters after the text";
        v.type = REG_SZ;
        v.data = bytesOf(decodeText(text, badText));
        return {};
    }
    if (data.substr(0, 6) == "dword:") {
        std::string_view digits = data.substr(6);
        if (digits.size() != 8) return "dword needs 8 hex digits";
        uint32_t x = 0;
        for (char c : digits) {
            int d = hexDigit(c);
            if (d < 0) return "bad dword";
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
        if (close == std::string_view::npos || close == 4 || close > 12) return "bad value type";
        uint32_t t = 0;
        for (char c : data.substr(4, close - 4)) {
            int d = hexDigit(c);
            if (d < 0) return "bad value type";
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
        std::string_view item = trim(bytes.substr(i, bytes.find(',', i) - i));
        if (item.size() != 2 || hexDigit(item[0]) < 0 || hexDigit(item[1]) < 0) return "bad hex";
        v.data.push_back(BYTE(hexDigit(item[0]) * 16 + hexDigit(item[1])));
        size_t comma = bytes.find(',', i);
        if (comma == std::string_view::npos) break;
        i = comma + 1;
        if (i == bytes.size()) return "bad hex";
    }
    return {};
}

}  // namespace

bool parseHive(std::string_view text, std::vector<HiveKey>& keys, std::vector<std::string>& problems) {
    size_t before = problems.size();
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    HiveKey* current = nullptr;
    size_t lineNo = 0;
    size_t pos = 0;
    auto nextLine = [&](std::string_view& line) {
        if (pos >= text.size()) return false;
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = end + 1;
        ++lineNo;
        return true;
    };
    auto problem = [&](size_t n, const std::string& what) { problems.push_back("line " + std::to_string(n) + ": " + what); };

    std::string_view line;
    if (!nextLine(line)) return problems.size() == before;
    // Without the header the file is still read, from its first line.
    bool again = trim(line) != kHiveHeader;
    if (again) problem(lineNo, "the first line is not \"" + std::string(kHiveHeader) + "\"");
    while (again || nextLine(line)) {
        again = false;
        size_t first = lineNo;
        std::string_view t = trim(line);
        if (t.empty() || t[0] == ';') continue;
        if (t[0] == '[') {
            current = nullptr;
            if (t.back() != ']' || t.size() < 3) {
                problem(first, "key name not closed by ]");
                continue;
            }
            if (t[1] == '-') {
                problem(first, "removing a key is not supported");
                continue;
            }
            bool bad = false;
            std::u16string path = decodeText(t.substr(1, t.size() - 2), bad);
            if (bad) problem(first, "key name is not UTF-8");
            if (splitKeyPath(path).empty()) {
                problem(first, "empty key name");
                continue;
            }
            keys.push_back(HiveKey{path, {}, int(first)});
            current = &keys.back();
            continue;
        }
        // A value, its hex data perhaps continued over lines ending in "\".
        std::string joined(t);
        while (!joined.empty() && joined.back() == '\\' && joined.find("=hex") != std::string::npos) {
            joined.pop_back();
            std::string_view more;
            if (!nextLine(more)) {
                problem(first, "hex data cut short");
                joined.clear();
                break;
            }
            joined += trim(more);
        }
        if (joined.empty()) continue;
        std::string_view v = joined;
        HiveValue value;
        bool badText = false;
        size_t nameEnd;
        if (v[0] == '@') {
            nameEnd = 1;
        } else if (v[0] == '"') {
            std::string name;
            nameEnd = readQuoted(v, name);
            if (nameEnd == 0) {
                problem(first, "value name not closed");
                continue;
            }
            value.name = decodeText(name, badText);
        } else {
            problem(first, "not a key, a value or a comment");
            continue;
        }
        std::string_view rest = trim(v.substr(nameEnd));
        if (rest.empty() || rest[0] != '=') {
            problem(first, "no = after the value name");
            continue;
        }
        rest = trim(rest.substr(1));
        if (rest == "-") {
            problem(first, "removing a value is not supported");
            continue;
        }
        std::string wrong = parseData(rest, value, badText);
        if (!wrong.empty()) {
            problem(first, wrong);
            continue;
        }
        if (badText) problem(first, "text is not UTF-8");
        if (!current) {
            problem(first, "value outside any key");
            continue;
        }
        current->values.push_back(std::move(value));
    }
    return problems.size() == before;
}

std::string formatHive(const std::vector<HiveKey>& keys) {
    std::string out(kHiveHeader);
    out += "\n\n";
    char buf[16];
    for (const HiveKey& k : keys) {
        out += "[" + encodeText(k.path) + "]\n";
        for (const HiveValue& v : k.values) {
            out += v.name.empty() ? std::string("@") : quoted(v.name);
            out += '=';
            if (v.type == REG_SZ && isPlainText(v.data)) {
                std::u16string s = textOf(v.data);
                out += quoted(std::u16string_view(s).substr(0, s.size() - 1));
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                uint32_t x = uint32_t(v.data[0]) | uint32_t(v.data[1]) << 8 | uint32_t(v.data[2]) << 16 |
                             uint32_t(v.data[3]) << 24;
                std::snprintf(buf, sizeof buf, "dword:%08x", x);
                out += buf;
            } else {
                std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(v.type));
                out += buf;
                for (size_t i = 0; i < v.data.size(); ++i) {
                    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", v.data[i]);
                    out += buf;
                }
            }
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

void resetRegistry() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.reset();
}

}  // namespace dev

using dev::RegKey;

namespace {

// A name the hive can hold: no line break, which its lines could not carry.
bool storableName(std::u16string_view name) { return !dev::hasLineBreak(name); }

}  // namespace

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    dev::Registry& r = dev::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.ensureLoaded();
    RegKey* k = r.keyOf(key);
    if (!k) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> parts = dev::splitKeyPath(subKey ? subKey : u"");
    for (const std::u16string& p : parts)
        if (!storableName(p)) return ERROR_INVALID_PARAMETER;
    RegKey* firstNew = nullptr;
    for (const std::u16string& p : parts) {
        RegKey* c = k->child(p);
        if (!c) {
            c = k->addChild(p);
            if (!firstNew) firstNew = c;
        }
        k = c;
    }
    if (firstNew && !r.save()) {
        RegKey* parent = firstNew->parent;
        parent->children.erase(dev::folded(firstNew->name));
        return ERROR_ACCESS_DENIED;
    }
    if (disposition) *disposition = firstNew ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = r.open(k);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    dev::Registry& r = dev::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.ensureLoaded();
    RegKey* k = r.keyOf(key);
    if (!k) return ERROR_INVALID_HANDLE;
    for (const std::u16string& p : dev::splitKeyPath(subKey ? subKey : u"")) {
        k = k->child(p);
        if (!k) return ERROR_FILE_NOT_FOUND;
    }
    *result = r.open(k);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, BYTE* data, LPDWORD dataSize) {
    dev::Registry& r = dev::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.ensureLoaded();
    RegKey* k = r.keyOf(key);
    if (!k) return ERROR_INVALID_HANDLE;
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    const dev::RegValue* v = k->value(valueName ? valueName : u"");
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    if (!dataSize) return ERROR_SUCCESS;
    DWORD needed = DWORD(v->data.size());
    if (data && *dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (data && needed) std::memcpy(data, v->data.data(), needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    dev::Registry& r = dev::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.ensureLoaded();
    RegKey* k = r.keyOf(key);
    if (!k) return ERROR_INVALID_HANDLE;
    if (!data && dataSize) return ERROR_INVALID_PARAMETER;
    std::u16string name = valueName ? valueName : u"";
    if (!storableName(name)) return ERROR_INVALID_PARAMETER;

    std::optional<dev::RegValue> old;
    if (const dev::RegValue* v = k->value(name)) old = *v;
    // The hive already holds exactly this: nothing to write (every start
    // sets the column defaults again).
    if (old && old->type == type && old->data == std::vector<BYTE>(data, data + dataSize)) return ERROR_SUCCESS;
    dev::Registry::setValue(k, name, type, std::vector<BYTE>(data, data + dataSize));
    if (r.save()) return ERROR_SUCCESS;
    if (old) {
        *k->value(name) = *old;
    } else {
        std::erase_if(k->values, [&](const dev::RegValue& v) { return dev::folded(v.name) == dev::folded(name); });
    }
    return ERROR_ACCESS_DENIED;
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    dev::Registry& r = dev::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.ensureLoaded();
    RegKey* k = r.keyOf(key);
    if (!k) return ERROR_INVALID_HANDLE;
    std::u16string f = dev::folded(valueName ? valueName : u"");
    auto it = std::find_if(k->values.begin(), k->values.end(),
                           [&](const dev::RegValue& v) { return dev::folded(v.name) == f; });
    if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
    dev::RegValue old = *it;
    size_t at = size_t(it - k->values.begin());
    k->values.erase(it);
    if (r.save()) return ERROR_SUCCESS;
    k->values.insert(k->values.begin() + long(at), std::move(old));
    return ERROR_ACCESS_DENIED;
}

LONG RegCloseKey(HKEY key) {
    dev::Registry& r = dev::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.close(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
