// The hive's text: UTF-8 as the hive writes it, a value's line, and the
// reader of the text form (a registry editor's export, UTF-8 or UTF-16LE),
// which hands on each key and value and tells what is wrong where.
#include "registry_internal.h"

namespace dev::hive {

namespace {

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

}  // namespace

// ---------------------------------------------------------------- text

std::string encodeText(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    putText(&out, s, false);
    return out;
}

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

namespace {

// The text's lines one at a time, without their line ends, counted from 1.
struct HiveLines {
    std::string_view text;
    size_t pos = 0;
    size_t lineNo = 0;

    bool next(std::string_view& line)
    {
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
    }
};

// The text as UTF-8 without a byte order mark: a UTF-16LE text is
// converted into converted, and halfUnit tells whether it ended in half a
// unit.
std::string_view asUtf8(std::string_view text, std::string& converted, bool& halfUnit)
{
    if (text.substr(0, 2) == "\xFF\xFE") {
        halfUnit = text.size() % 2 != 0;
        converted = utf16leToUtf8(text.substr(2));
        text = converted;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return text;
}

// Where the values read belong: to no key, to a key kept or to one passed over.
enum class Section { None, Kept, Skipped };

// A key's line t, "[path]", handed on; false when the reader stops.
bool readKeyLine(std::string_view t, size_t line, const HiveReader& r, Section& section)
{
    section = Section::None;
    if (t.back() != ']' || t.size() < 3) {
        r.problem(line, "key name not closed by ]");
        return true;
    }
    if (t[1] == '-') {
        r.problem(line, "removing a key is not supported");
        return true;
    }
    bool bad = false;
    std::u16string path = decodeText(t.substr(1, t.size() - 2), bad);
    if (bad)
        r.problem(line, "key name is not UTF-8");
    if (path.find_first_not_of(u'\\') == std::u16string::npos) {
        r.problem(line, "empty key name");
        return true;
    }
    Take take = r.key(std::move(path), line);
    if (take == Take::Stop)
        return false;
    section = take == Take::Keep ? Section::Kept : Section::Skipped;
    return true;
}

// A value's hex data continued over lines ending in "\": v becomes the
// lines joined (held in joined). False when the text ends first (told).
bool joinContinuedLines(std::string_view& v, std::string& joined, HiveLines& lines, size_t line, const HiveReader& r)
{
    if (v.back() != '\\' || v.find("=hex") == std::string_view::npos)
        return true;
    joined = v;
    while (!joined.empty() && joined.back() == '\\') {
        joined.pop_back();
        std::string_view more;
        if (!lines.next(more)) {
            r.problem(line, "hex data cut short");
            joined.clear();
            break;
        }
        joined += trim(more);
    }
    if (joined.empty())
        return false;
    v = joined;
    return true;
}

// A value's line v handed on, when it is sound and under a key kept; false
// when the reader stops.
bool readValue(std::string_view v, size_t line, Section section, const HiveReader& r)
{
    HiveValue value;
    bool badText = false;
    std::string wrong = readValueLine(v, value, badText);
    if (!wrong.empty()) {
        r.problem(line, wrong);
        return true;
    }
    if (badText)
        r.problem(line, "text is not UTF-8");
    if (section == Section::None) {
        r.problem(line, "value outside any key");
        return true;
    }
    if (section == Section::Skipped)
        return true;
    return r.value(std::move(value), line) != Take::Stop;
}

}  // namespace

void readHiveText(std::string_view text, const HiveReader& r)
{
    std::string converted;
    bool halfUnit = false;
    HiveLines lines{asUtf8(text, converted, halfUnit)};
    std::string_view line;
    if (!lines.next(line))
        return;
    // Without the header the file is still read, from its first line.
    bool again = trim(line) != kHiveHeader;
    if (again)
        r.problem(lines.lineNo, "the first line is not \"" + std::string(kHiveHeader) + "\"");
    Section section = Section::None;
    while (again || lines.next(line)) {
        again = false;
        size_t first = lines.lineNo;
        std::string_view t = trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        if (t[0] == '[') {
            if (!readKeyLine(t, first, r, section))
                return;
            continue;
        }
        std::string joined;
        if (!joinContinuedLines(t, joined, lines, first, r))
            continue;
        if (!readValue(t, first, section, r))
            return;
    }
    if (halfUnit)
        r.problem(lines.lineNo, "the UTF-16 text ends in half a character");
}

}  // namespace dev::hive

namespace dev {

using namespace hive;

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

}  // namespace dev
