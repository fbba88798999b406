// Fuzz entry for the registry hive: any bytes as a hive file.
//
// Its text form: whatever parseHive keeps, formatHive must write so that
// parseHive reads it back without a problem and to the same keys and
// values, and writing those again must give the same text.
//
// The hive in memory: the bytes become the hive file of a device, which
// the registry loads within its bounds; then the same bytes, read from the
// end, drive it (create and open keys, set, query and delete values, close
// handles, reload from disk) beside a model of what it must hold. Every
// answer agrees with the model, and so does a walk of the whole registry,
// also after it was loaded again from what it saved.
#include "core.h"
#include "services.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

void Fail(const std::string& what)
{
    fprintf(stderr, "%s\n", what.c_str());
    abort();
}

bool SameKeys(const std::vector<dev::HiveKey>& a, const std::vector<dev::HiveKey>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].path != b[i].path || a[i].values.size() != b[i].values.size())
            return false;
        for (size_t k = 0; k < a[i].values.size(); k++) {
            const dev::HiveValue& x = a[i].values[k];
            const dev::HiveValue& y = b[i].values[k];
            if (x.name != y.name || x.type != y.type || x.data != y.data)
                return false;
        }
    }
    return true;
}

void CheckTextForm(std::string_view text)
{
    std::vector<dev::HiveKey> first, second;
    std::vector<std::string> problems;
    dev::parseHive(text, first, problems);
    const std::string written = dev::formatHive(first);
    problems.clear();
    if (!dev::parseHive(written, second, problems))
        Fail("the written hive reads with a problem: " + problems.front());
    if (!SameKeys(first, second))
        Fail("the written hive reads back to other keys or values");
    if (dev::formatHive(second) != written)
        Fail("the hive is written differently the second time");
}

std::u16string Folded(std::u16string s)
{
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return s;
}

// What the registry must hold: keys by folded path, each with its path as
// first written and its values by folded name.
struct Value {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
};
struct Key {
    std::u16string path;
    std::map<std::u16string, Value> values;
};
using Model = std::map<std::u16string, Key>;

Model FromSnapshot()
{
    Model m;
    for (const dev::HiveKey& k : dev::registrySnapshot()) {
        Key& key = m[Folded(k.path)];
        key.path = k.path;
        for (const dev::HiveValue& v : k.values)
            key.values[Folded(v.name)] = Value{v.name, v.type, v.data};
    }
    return m;
}

void CheckAgainst(const Model& want, const char* when)
{
    const Model got = FromSnapshot();
    auto g = got.begin();
    for (const auto& [folded, key] : want) {
        // Roots are in the walk only when they hold values.
        if (folded.find(u'\\') == std::u16string::npos && key.values.empty())
            continue;
        if (g == got.end() || g->first != folded || g->second.path != key.path ||
            g->second.values.size() != key.values.size())
            Fail("the registry lacks or holds another key " + dev::toUtf8(key.path) + " " + when);
        for (auto gv = g->second.values.begin(), ev = key.values.begin(); ev != key.values.end(); ++gv, ++ev)
            if (gv->first != ev->first || gv->second.name != ev->second.name || gv->second.type != ev->second.type ||
                gv->second.data != ev->second.data)
                Fail("the registry holds another value " + dev::toUtf8(gv->second.name) + " " + when);
        ++g;
    }
    if (g != got.end())
        Fail("the registry holds a key too many: " + dev::toUtf8(g->second.path) + " " + when);
}

// Reads the input from its end, one byte at a time, zeros once used up.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), left_(size) {}
    bool more() const { return left_ > 0 && steps_ < 200; }
    uint8_t next()
    {
        if (!left_)
            return 0;
        return data_[--left_];
    }
    void step() { steps_++; }

private:
    const uint8_t* data_;
    size_t left_;
    int steps_ = 0;
};

const char16_t* const kKeyNames[] = {u"Software", u"SOFTWARE", u"Tandleworks", u"ZEB",  u"Settings",
                                     u"a",        u"A",        u"\u00e9",      u"k\\k", u"x y"};
const char16_t* const kValueNames[] = {u"",  u"Exchange", u"EXCHANGE",         u"Proxy",
                                       u"v", u"V",        u"\u00e9\U0001F600", u"a \"b\" \\c"};
const DWORD kTypes[] = {REG_SZ, REG_DWORD, REG_BINARY, REG_MULTI_SZ, REG_NONE, 0x1234};

std::u16string KeyPath(Script& s)
{
    std::u16string path;
    int parts = 1 + s.next() % 4;
    for (int i = 0; i < parts; i++) {
        if (i)
            path += u'\\';
        path += kKeyNames[s.next() % (sizeof kKeyNames / sizeof kKeyNames[0])];
    }
    return path;
}

// The keys a path names below HKEY_LOCAL_MACHINE, as full paths.
std::vector<std::u16string> Prefixes(const std::u16string& sub)
{
    std::vector<std::u16string> out;
    std::u16string path = u"HKEY_LOCAL_MACHINE";
    size_t i = 0;
    while (i <= sub.size()) {
        size_t j = sub.find(u'\\', i);
        if (j == std::u16string::npos)
            j = sub.size();
        if (j > i) {
            path += u"\\" + sub.substr(i, j - i);
            out.push_back(path);
        }
        i = j + 1;
    }
    return out;
}

struct Handle {
    HKEY key;
    std::u16string folded;  // the model's key
};

void DriveInMemory(const uint8_t* data, size_t size, const std::string& device)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove_all(device + "/Windows", ec);
    fs::create_directories(device + "/Windows");
    {
        std::ofstream out(device + "/Windows/registry", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    dev::config().deviceDir = device;
    dev::resetRegistry();
    dev::resetDiagnostics();

    Model model = FromSnapshot();
    model[u"HKEY_LOCAL_MACHINE"].path = u"HKEY_LOCAL_MACHINE";
    std::vector<Handle> handles;
    Script s(data, size);
    while (s.more()) {
        s.step();
        switch (s.next() % 7) {
        case 0: {  // create a key and what leads to it
            std::u16string sub = KeyPath(s);
            HKEY k = nullptr;
            LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, 0, 0, nullptr, &k, nullptr);
            if (r != ERROR_SUCCESS) {
                if (r != ERROR_NOT_ENOUGH_MEMORY && r != ERROR_INVALID_PARAMETER)
                    Fail("a key could not be created: " + std::to_string(r));
                break;
            }
            std::u16string path;
            for (const std::u16string& p : Prefixes(sub)) {
                Key& key = model[Folded(p)];
                if (key.path.empty())
                    key.path = (path.empty() ? model[u"HKEY_LOCAL_MACHINE"].path : path) + p.substr(p.rfind(u'\\'));
                path = key.path;
            }
            handles.push_back(Handle{k, Folded(Prefixes(sub).back())});
            break;
        }
        case 1: {  // open a key, there or not
            std::u16string sub = KeyPath(s);
            HKEY k = nullptr;
            LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, 0, &k);
            std::u16string folded = Folded(Prefixes(sub).back());
            if ((r == ERROR_SUCCESS) != (model.count(folded) > 0))
                Fail("opening " + dev::toUtf8(sub) + " disagrees with the model");
            if (r == ERROR_SUCCESS)
                handles.push_back(Handle{k, folded});
            break;
        }
        case 2: {  // set a value
            if (handles.empty())
                break;
            const Handle& h = handles[s.next() % handles.size()];
            std::u16string name = kValueNames[s.next() % (sizeof kValueNames / sizeof kValueNames[0])];
            DWORD type = kTypes[s.next() % (sizeof kTypes / sizeof kTypes[0])];
            std::vector<BYTE> bytes(s.next() % 12);
            for (BYTE& b : bytes)
                b = s.next();
            LONG r = RegSetValueExW(h.key, name.c_str(), 0, type, bytes.data(), DWORD(bytes.size()));
            if (r == ERROR_NOT_ENOUGH_MEMORY)
                break;
            if (r != ERROR_SUCCESS)
                Fail("a value could not be set: " + std::to_string(r));
            auto& values = model[h.folded].values;
            auto it = values.find(Folded(name));
            if (it == values.end())
                values[Folded(name)] = Value{name, type, bytes};
            else
                it->second = Value{it->second.name, type, bytes};
            break;
        }
        case 3: {  // query a value
            if (handles.empty())
                break;
            const Handle& h = handles[s.next() % handles.size()];
            std::u16string name = kValueNames[s.next() % (sizeof kValueNames / sizeof kValueNames[0])];
            DWORD type = 0, bytes = s.next() % 16;
            std::vector<BYTE> buffer(16);
            LONG r = RegQueryValueExW(h.key, name.c_str(), nullptr, &type, buffer.data(), &bytes);
            const auto& values = model[h.folded].values;
            auto it = values.find(Folded(name));
            if (it == values.end()) {
                if (r != ERROR_FILE_NOT_FOUND)
                    Fail("a value the model lacks was found");
            } else if (r == ERROR_MORE_DATA) {
                if (bytes != it->second.data.size())
                    Fail("a value too long for the buffer gives the wrong size");
            } else if (r != ERROR_SUCCESS || type != it->second.type ||
                       std::vector<BYTE>(buffer.begin(), buffer.begin() + bytes) != it->second.data) {
                Fail("a value reads back other than it was set");
            }
            break;
        }
        case 4: {  // delete a value
            if (handles.empty())
                break;
            const Handle& h = handles[s.next() % handles.size()];
            std::u16string name = kValueNames[s.next() % (sizeof kValueNames / sizeof kValueNames[0])];
            LONG r = RegDeleteValueW(h.key, name.c_str());
            bool had = model[h.folded].values.erase(Folded(name)) > 0;
            if ((r == ERROR_SUCCESS) != had)
                Fail("deleting a value disagrees with the model");
            break;
        }
        case 5:  // close a handle
            if (!handles.empty()) {
                size_t i = s.next() % handles.size();
                if (RegCloseKey(handles[i].key) != ERROR_SUCCESS)
                    Fail("an open key could not be closed");
                handles.erase(handles.begin() + long(i));
            }
            break;
        case 6:  // start again from what was saved
            CheckAgainst(model, "before a reload");
            dev::resetRegistry();
            handles.clear();
            CheckAgainst(model, "after a reload");
            break;
        }
    }
    CheckAgainst(model, "at the end");
    dev::resetRegistry();
    CheckAgainst(model, "after the last reload");
    dev::resetRegistry();
}

// One device for the whole run, in memory where the system offers it, as
// every change is a durable save.
const std::string& FuzzDevice()
{
    // Never destroyed, so that the clean-up at exit still finds it.
    static const std::string* dir = [] {
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/zeb-hive-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            Fail("no temporary device");
        std::atexit([] { std::filesystem::remove_all(FuzzDevice()); });
        return new std::string(pattern);
    }();
    return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckTextForm(std::string_view(reinterpret_cast<const char*>(data), size));
    DriveInMemory(data, size, FuzzDevice());
    return 0;
}
