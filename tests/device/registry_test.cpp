// The device's registry on a temporary device: result codes, keys and
// names, the hive's text form with every value's exact bytes, damaged
// hives, and saves that fail.
#include "core.h"
#include "services.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char16_t* const kSettings = u"Software\\Tandleworks\\ZEB\\Settings";

std::vector<BYTE> bytes(std::initializer_list<int> b) { return std::vector<BYTE>(b.begin(), b.end()); }

std::vector<BYTE> text(std::u16string_view s, bool terminator = true)
{
    std::vector<BYTE> out;
    for (char16_t c : s) {
        out.push_back(BYTE(c));
        out.push_back(BYTE(c >> 8));
    }
    if (terminator)
        out.insert(out.end(), {0, 0});
    return out;
}

std::string hex(const std::vector<BYTE>& b)
{
    std::string s;
    char buf[4];
    for (BYTE x : b) {
        std::snprintf(buf, sizeof buf, "%02x ", x);
        s += buf;
    }
    return s;
}

// Text as a registry editor saves it: UTF-16LE after a byte order mark.
std::string RegeditBytes(std::u16string_view s) { return "\xFF\xFE" + zebtest::utf16le(std::u16string(s)); }

// A hive whose settings key holds "Exchange"="1", followed by more.
std::string Hive(const std::string& more)
{
    return "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Tandleworks\\ZEB\\Settings]\n"
           "\"Exchange\"=\"1\"\n\n" +
           more;
}

// A key `levels` below HKEY_LOCAL_MACHINE, each level named k, holding one value.
std::string Chain(size_t levels)
{
    std::string s = "[HKEY_LOCAL_MACHINE";
    for (size_t i = 0; i < levels; ++i)
        s += "\\k";
    return s + "]\n\"deep\"=\"1\"\n";
}

std::u16string ChainPath(size_t levels)
{
    std::u16string s;
    for (size_t i = 0; i < levels; ++i)
        s += i ? u"\\k" : u"k";
    return s;
}

class DeviceRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zeb-registry-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = fs::canonical(tmpl).string();
        saved = dev::config().deviceDir;
        dev::config().deviceDir = root;
        dev::resetRegistry();
    }
    void TearDown() override
    {
        dev::resetRegistry();
        dev::config().deviceDir = saved;
        fs::remove_all(root);
    }

    std::string hivePath() { return root + "/Windows/registry"; }
    std::string hive() { return zebtest::readFile(hivePath()); }
    void writeHive(const std::string& s)
    {
        fs::create_directories(root + "/Windows");
        std::ofstream(hivePath(), std::ios::binary) << s;
    }
    HKEY settings()
    {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettings, 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr, &k,
                                  nullptr),
                  ERROR_SUCCESS);
        return k;
    }
    LONG set(HKEY k, LPCWSTR name, DWORD type, const std::vector<BYTE>& data)
    {
        return RegSetValueExW(k, name, 0, type, data.data(), DWORD(data.size()));
    }
    // The type and bytes of a value, read from the settings key.
    bool get(LPCWSTR name, DWORD& type, std::vector<BYTE>& data)
    {
        HKEY k;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettings, 0, KEY_READ, &k) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        LONG r = RegQueryValueExW(k, name, nullptr, &type, nullptr, &size);
        data.assign(size, 0xEE);
        if (r == ERROR_SUCCESS)
            r = RegQueryValueExW(k, name, nullptr, &type, data.data(), &size);
        RegCloseKey(k);
        return r == ERROR_SUCCESS;
    }

    std::string root, saved;
};

TEST_F(DeviceRegistry, QueriesGiveSizesAndCopyOnlyWhatFits)
{
    HKEY k = settings();
    ASSERT_EQ(set(k, u"Exchange", REG_SZ, text(u"1")), ERROR_SUCCESS);
    ASSERT_EQ(set(k, u"Long", REG_SZ, text(u"10")), ERROR_SUCCESS);
    ASSERT_EQ(set(k, u"Empty", REG_SZ, text(u"")), ERROR_SUCCESS);
    ASSERT_EQ(set(k, u"Count", REG_DWORD, bytes({15, 0, 0, 0})), ERROR_SUCCESS);
    RegCloseKey(k);

    struct Case {
        const char16_t* name;
        bool withData;
        DWORD capacity;
        LONG result;
        DWORD sizeAfter;
        DWORD type;                // REG_NONE when not reported
        std::vector<BYTE> buffer;  // the 8-byte buffer afterwards (0xEE untouched)
    } cases[] = {
        {u"Exchange", true, 4, ERROR_SUCCESS, 4, REG_SZ, bytes({'1', 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE})},
        {u"exchange", true, 8, ERROR_SUCCESS, 4, REG_SZ, bytes({'1', 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE})},
        {u"Long", true, 4, ERROR_MORE_DATA, 6, REG_SZ, bytes({0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE})},
        {u"Long", false, 0, ERROR_SUCCESS, 6, REG_SZ, bytes({0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE})},
        {u"Empty", true, 4, ERROR_SUCCESS, 2, REG_SZ, bytes({0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE})},
        {u"COUNT", true, 8, ERROR_SUCCESS, 4, REG_DWORD, bytes({15, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE})},
        {u"Missing", true, 8, ERROR_FILE_NOT_FOUND, 8, REG_NONE,
         bytes({0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE})},
    };
    HKEY r;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\tandleworks\\zeb\\SETTINGS", 0, KEY_READ, &r),
              ERROR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(dev::toUtf8(c.name) + " capacity " + std::to_string(c.capacity));
        std::vector<BYTE> buf(8, 0xEE);
        DWORD size = c.capacity, type = REG_NONE;
        EXPECT_EQ(RegQueryValueExW(r, c.name, nullptr, &type, c.withData ? buf.data() : nullptr, &size), c.result);
        EXPECT_EQ(size, c.sizeAfter);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(hex(buf), hex(c.buffer));
    }
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(r, u"Exchange", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    BYTE one[4];
    EXPECT_EQ(RegQueryValueExW(r, u"Exchange", nullptr, nullptr, one, nullptr), ERROR_INVALID_PARAMETER);

    EXPECT_EQ(RegDeleteValueW(r, u"EXCHANGE"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(r, u"Exchange"), ERROR_FILE_NOT_FOUND);
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExW(r, u"Exchange", nullptr, nullptr, one, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(r), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(r, u"Long", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(r), ERROR_INVALID_HANDLE);
}

TEST_F(DeviceRegistry, KeysAreFoundWithoutRegardToCaseAndKeepTheirFirstName)
{
    HKEY k;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettings, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k, nullptr);
    EXPECT_FALSE(fs::exists(hivePath())) << "a read wrote the hive";

    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettings, 0, nullptr, 0, 0, nullptr, &k, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    RegCloseKey(k);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\TANDLEWORKS\\ZEB\\SETTINGS", 0, nullptr, 0, 0, nullptr,
                              &k, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(set(k, u"UseProxy", REG_SZ, text(u"0")), ERROR_SUCCESS);
    EXPECT_EQ(set(k, u"USEPROXY", REG_SZ, text(u"1")), ERROR_SUCCESS);
    RegCloseKey(k);

    // Sub-keys open from an open key and from the root alike.
    HKEY software, zeb;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &software), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(software, u"Tandleworks\\Zeb", 0, KEY_READ, &zeb), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(zeb, u"Other", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    RegCloseKey(zeb);
    RegCloseKey(software);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);

    EXPECT_EQ(hive(),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\Software]\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Tandleworks]\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Tandleworks\\ZEB]\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Tandleworks\\ZEB\\Settings]\n"
              "\"UseProxy\"=\"1\"\n\n");
}

// Every value comes back with its type and exact bytes after the device
// reloads the hive, whatever form the hive had to give it.
TEST_F(DeviceRegistry, EveryValueKeepsItsTypeAndBytesAcrossALoad)
{
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
        const char* line;  // how the hive shows it
    } cases[] = {
        {u"Exchange", REG_SZ, text(u"1"), "\"Exchange\"=\"1\""},
        {u"Proxy", REG_SZ, text(u"proxy.example.com"), "\"Proxy\"=\"proxy.example.com\""},
        {u"Empty", REG_SZ, text(u""), "\"Empty\"=\"\""},
        {u"Quotes", REG_SZ, text(u"a\"b\\c"), "\"Quotes\"=\"a\\\"b\\\\c\""},
        {u"Wide", REG_SZ, text(u"\u00e9\u20ac\U0001F600"), "\"Wide\"=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {u"NoEnd", REG_SZ, text(u"12", false), "\"NoEnd\"=hex(1):31,00,32,00"},
        {u"TwoEnds", REG_SZ, text(std::u16string(u"1\0", 2)), "\"TwoEnds\"=hex(1):31,00,00,00,00,00"},
        {u"Inner", REG_SZ, text(std::u16string(u"a\0b", 3)), nullptr},
        {u"Odd", REG_SZ, bytes({'1', 0, 0}), "\"Odd\"=hex(1):31,00,00"},
        {u"Lines", REG_SZ, text(u"a\nb"), nullptr},
        {u"Lone", REG_SZ, text(u"x\xD800y"), nullptr},
        {u"Count", REG_DWORD, bytes({15, 0, 0, 0}), "\"Count\"=dword:0000000f"},
        {u"Big", REG_DWORD, bytes({0x78, 0x56, 0x34, 0x12}), "\"Big\"=dword:12345678"},
        {u"Short", REG_DWORD, bytes({1, 2, 3}), "\"Short\"=hex(4):01,02,03"},
        {u"Blob", REG_BINARY, bytes({0, 255, 16}), "\"Blob\"=hex(3):00,ff,10"},
        {u"Nothing", REG_BINARY, {}, "\"Nothing\"=hex(3):"},
        {u"Multi", REG_MULTI_SZ, text(std::u16string(u"a\0b\0", 4)), nullptr},
        {u"Typeless", 0x1234, bytes({7}), "\"Typeless\"=hex(1234):07"},
        {u"", REG_SZ, text(u"default"), "@=\"default\""},
        {u"Name \"with\" \\ marks", REG_SZ, text(u"v"), "\"Name \\\"with\\\" \\\\ marks\"=\"v\""},
    };
    HKEY k = settings();
    for (const Case& c : cases)
        ASSERT_EQ(set(k, c.name, c.type, c.data), ERROR_SUCCESS) << dev::toUtf8(c.name);
    RegCloseKey(k);

    std::string file = hive();
    dev::resetRegistry();
    for (const Case& c : cases) {
        SCOPED_TRACE(dev::toUtf8(c.name));
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_TRUE(get(c.name, type, data));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(hex(data), hex(c.data));
        if (c.line) {
            EXPECT_NE(file.find(std::string("\n") + c.line + "\n"), std::string::npos) << file;
        }
    }
    EXPECT_EQ(file.rfind("Windows Registry Editor Version 5.00\n\n[", 0), 0u) << file;
    // The hive was written atomically: no temporary is left beside it.
    for (auto& e : fs::directory_iterator(root + "/Windows"))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}

TEST_F(DeviceRegistry, DamagedHivesAreReadAsFarAsTheyGo)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> values;  // "name=hex bytes" of what was kept, in order
        std::vector<int> badLines;
    } cases[] = {
        {"empty", "", {}, {}},
        {"good",
         "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\S]\r\n\"a\"=\"1\"\r\n",
         {"a=31 00 00 00 "},
         {}},
        {"no header", "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=\"1\"\n", {"a=31 00 00 00 "}, {1}},
        {"header only", "Windows Registry Editor Version 5.00", {}, {}},
        {"bad hex",
         "Windows Registry Editor Version 5.00\n[K]\n\"a\"=hex(3):0g,01\n\"b\"=hex(3):01,\n\"c\"=hex:01,02\n",
         {"c=01 02 "},
         {3, 4}},
        {"bad dword",
         "Windows Registry Editor Version 5.00\n[K]\n\"a\"=dword:123\n\"b\"=dword:0000001x\n\"c\"=dword:ffffffff\n",
         {"c=ff ff ff ff "},
         {3, 4}},
        {"cut text", "Windows Registry Editor Version 5.00\n[K]\n\"a\"=\"1\n\"b", {}, {3, 4}},
        {"cut name", "Windows Registry Editor Version 5.00\n[K]\n\"a", {}, {3}},
        {"cut key", "Windows Registry Editor Version 5.00\n[K\n\"a\"=\"1\"\n", {}, {2, 3}},
        {"cut hex continuation", "Windows Registry Editor Version 5.00\n[K]\n\"a\"=hex(3):01,\\", {}, {3}},
        {"hex continuation",
         "Windows Registry Editor Version 5.00\n[K]\n\"a\"=hex(3):01,\\\n  02,03\n\"b\"=\"x\"\n",
         {"a=01 02 03 ", "b=78 00 00 00 "},
         {}},
        {"value before key",
         "Windows Registry Editor Version 5.00\n\"a\"=\"1\"\n[K]\n\"b\"=\"2\"\n",
         {"b=32 00 00 00 "},
         {2}},
        {"junk lines",
         "Windows Registry Editor Version 5.00\n[K]\nrubbish\n\"a\"\n\"b\"=\n\"c\"=12\n; note\n\"d\"=\"ok\"\n",
         {"d=6f 00 6b 00 00 00 "},
         {3, 4, 5, 6}},
        {"removals", "Windows Registry Editor Version 5.00\n[-K]\n[K]\n\"a\"=-\n", {}, {2, 4}},
        {"bad utf-8", "Windows Registry Editor Version 5.00\n[K]\n\"a\"=\"\xFF\"\n", {"a=fd ff 00 00 "}, {3}},
        {"empty key", "Windows Registry Editor Version 5.00\n[]\n[\\\\]\n", {}, {2, 3}},
        {"bad type",
         "Windows Registry Editor Version 5.00\n[K]\n\"a\"=hex(zz):01\n\"b\"=hex(123456789):01\n",
         {},
         {3, 4}},
        {"utf-16",
         RegeditBytes(u"Windows Registry Editor Version 5.00\r\n\r\n[K]\r\n\"a\"=\"\u00e9\"\r\n"),
         {"a=e9 00 00 00 "},
         {}},
        {"utf-16 cut in a unit",
         RegeditBytes(u"Windows Registry Editor Version 5.00\r\n[K]\r\n\"a\"=\"1\"\r\n") + "\n",
         {"a=31 00 00 00 "},
         {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<dev::HiveKey> keys;
        std::vector<std::string> problems;
        bool clean = dev::parseHive(c.text, keys, problems);
        EXPECT_EQ(clean, c.badLines.empty());
        std::vector<std::string> got;
        for (const dev::HiveKey& k : keys)
            for (const dev::HiveValue& v : k.values)
                got.push_back(dev::toUtf8(v.name) + "=" + hex(v.data));
        EXPECT_EQ(got, c.values);
        std::vector<int> lines;
        for (const std::string& p : problems)
            lines.push_back(std::atoi(p.c_str() + 5));
        EXPECT_EQ(lines, c.badLines) << testing::PrintToString(problems);

        // Whatever was read writes out and reads back the same.
        std::vector<dev::HiveKey> again;
        std::vector<std::string> none;
        EXPECT_TRUE(dev::parseHive(dev::formatHive(keys), again, none)) << testing::PrintToString(none);
        ASSERT_EQ(again.size(), keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(again[i].path, keys[i].path);
            ASSERT_EQ(again[i].values.size(), keys[i].values.size());
            for (size_t j = 0; j < keys[i].values.size(); ++j) {
                EXPECT_EQ(again[i].values[j].type, keys[i].values[j].type);
                EXPECT_EQ(again[i].values[j].data, keys[i].values[j].data);
            }
        }
    }
}

// A damaged hive is read as far as it goes and never lost: before the hive
// is written anew with what could be read, the damaged file is kept beside
// it under a free name, and the user is told.
TEST_F(DeviceRegistry, TheDeviceStartsWithWhatADamagedHiveHoldsAndKeepsTheDamagedFile)
{
    const std::string damaged =
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Tandleworks\\ZEB\\Settings]\n"
        "\"Exchange\"=\"1\"\n\"Volume\"=hex(1):31,0\n\"EPS\"=\"1\"\n[HKEY_NOWHERE\\X]\n\"PER\"=\"1\"";
    writeHive(damaged);
    std::ofstream(root + "/Windows/.registry.tmp.999.0") << "half";
    dev::resetDiagnostics();
    DWORD type;
    std::vector<BYTE> data;
    EXPECT_TRUE(get(u"Exchange", type, data));
    std::string said = dev::takeDiagnostics();
    EXPECT_TRUE(get(u"EPS", type, data));
    EXPECT_FALSE(get(u"Volume", type, data));
    EXPECT_NE(said.find("line 5"), std::string::npos) << said;
    EXPECT_NE(said.find("HKEY_NOWHERE"), std::string::npos) << said;
    EXPECT_NE(said.find("kept as " + hivePath() + ".damaged"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(root + "/Windows/.registry.tmp.999.0"));

    EXPECT_EQ(zebtest::readFile(hivePath() + ".damaged"), damaged);
    std::vector<dev::HiveKey> keys;
    std::vector<std::string> problems;
    EXPECT_TRUE(dev::parseHive(hive(), keys, problems)) << testing::PrintToString(problems);

    // The next start finds a sound hive and says nothing.
    dev::resetRegistry();
    EXPECT_TRUE(get(u"EPS", type, data));
    EXPECT_EQ(dev::takeDiagnostics(), "");

    // Damaged again: the first copy stays as it is, the new one goes beside it.
    writeHive(damaged + "\n\"Junk");
    dev::resetRegistry();
    EXPECT_TRUE(get(u"Exchange", type, data));
    EXPECT_EQ(zebtest::readFile(hivePath() + ".damaged"), damaged);
    EXPECT_EQ(zebtest::readFile(hivePath() + ".damaged.2"), damaged + "\n\"Junk");
}

// Hostile hives: nested far deeper, holding more keys or values or bytes
// than the device accepts, or no file at all in the hive's place. Each is
// read within the bounds (never a crash or a stall), what lies beyond them
// is dropped, and the file is kept aside as damaged.
TEST_F(DeviceRegistry, HivesBeyondTheBoundsAreSetAsideNotCrashedOn)
{
    std::string manyKeys, manyValues = "[HKEY_LOCAL_MACHINE\\Wide]\n";
    char buf[64];
    for (int i = 0; i <= 50000; ++i) {
        std::snprintf(buf, sizeof buf, "[HKEY_LOCAL_MACHINE\\Many\\k%06d]\n", i);
        manyKeys += buf;
    }
    for (int i = 0; i <= 100000; ++i) {
        std::snprintf(buf, sizeof buf, "\"v%06d\"=\"\"\n", i);
        manyValues += buf;
    }
    struct Case {
        const char* name;
        std::string text;
        bool damaged;
        bool settingsKept;  // "Exchange" in the settings key is still read
        size_t deepest;     // levels of the deepest chain key that reads back
    } cases[] = {
        {"100,000 levels", Hive(Chain(100000)), true, true, 0},
        {"10,000 levels", Hive(Chain(10000)), true, true, 0},
        {"513 levels", Hive(Chain(513)), true, true, 0},
        {"512 levels", Hive(Chain(512)), false, true, 512},
        {"50,001 keys", Hive(manyKeys), true, true, 0},
        {"100,001 values", Hive(manyValues), true, true, 0},
        {"17 MB", Hive("[HKEY_LOCAL_MACHINE\\Big]\n\"b\"=hex:" + std::string(17u << 20, '0') + "\n"), true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev::resetRegistry();
        fs::remove_all(root + "/Windows");
        writeHive(c.text);
        dev::resetDiagnostics();
        DWORD type;
        std::vector<BYTE> data;
        EXPECT_EQ(get(u"Exchange", type, data), c.settingsKept);
        std::string said = dev::takeDiagnostics();
        HKEY k;
        if (c.deepest) {
            ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, ChainPath(c.deepest).c_str(), 0, 0, &k), ERROR_SUCCESS);
            RegCloseKey(k);
        } else {
            EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, ChainPath(512).c_str(), 0, 0, &k), ERROR_FILE_NOT_FOUND);
        }
        EXPECT_EQ(fs::exists(hivePath() + ".damaged"), c.damaged);
        if (!c.damaged) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(hive(), c.text) << "a sound hive was rewritten at load";
            continue;
        }
        EXPECT_NE(said.find("kept as"), std::string::npos) << said.substr(0, 2000);
        EXPECT_TRUE(zebtest::readFile(hivePath() + ".damaged") == c.text) << "the damaged file was not kept whole";
        // What was written instead reads back whole.
        std::vector<dev::HiveKey> keys;
        std::vector<std::string> problems;
        EXPECT_TRUE(dev::parseHive(hive(), keys, problems)) << testing::PrintToString(problems);
    }
}

TEST_F(DeviceRegistry, NoFileInTheHivesPlaceIsSetAsideToo)
{
    for (const char* kind : {"folder", "pipe"}) {
        SCOPED_TRACE(kind);
        dev::resetRegistry();
        fs::remove_all(root + "/Windows");
        fs::create_directories(root + "/Windows");
        if (std::string(kind) == "folder")
            fs::create_directories(hivePath() + "/inside");
        else
            ASSERT_EQ(::mkfifo(hivePath().c_str(), 0600), 0);
        HKEY k = settings();
        ASSERT_EQ(set(k, u"Exchange", REG_SZ, text(u"1")), ERROR_SUCCESS);
        RegCloseKey(k);
        EXPECT_TRUE(fs::is_regular_file(hivePath()));
        EXPECT_EQ(fs::is_directory(hivePath() + ".damaged"), std::string(kind) == "folder");
        EXPECT_NE(hive().find("\"Exchange\"=\"1\""), std::string::npos);
    }
}

TEST_F(DeviceRegistry, AHiveThatLeadsOutOfTheDeviceIsNeitherReadNorWritten)
{
    std::string outside = root + "-outside";
    std::ofstream(outside) << Hive("");
    fs::create_directories(root + "/Windows");
    fs::create_symlink(outside, hivePath());
    dev::resetDiagnostics();
    DWORD type;
    std::vector<BYTE> data;
    EXPECT_FALSE(get(u"Exchange", type, data));
    HKEY k = nullptr;
    EXPECT_NE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettings, 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(zebtest::readFile(outside), Hive(""));
    EXPECT_TRUE(fs::is_symlink(hivePath()));
    EXPECT_NE(dev::takeDiagnostics().find("leads out of the device directory"), std::string::npos);
    fs::remove(outside);
}

// One key holding 60,000 values: each is found at once, not by going
// through the others.
TEST_F(DeviceRegistry, AWideKeyReadsAndWritesEveryValue)
{
    std::string wide = "[HKEY_LOCAL_MACHINE\\Software\\Tandleworks\\ZEB\\Settings]\n";
    char buf[64];
    for (int i = 0; i < 60000; ++i) {
        std::snprintf(buf, sizeof buf, "\"v%05d\"=dword:%08x\n", i, i);
        wide += buf;
    }
    writeHive("Windows Registry Editor Version 5.00\n\n" + wide);
    HKEY k = settings();
    for (int i = 0; i < 60000; i += 1) {
        std::snprintf(buf, sizeof buf, "V%05d", i);
        std::u16string name = dev::fromUtf8(buf);
        DWORD type = 0, value = 0, size = 4;
        ASSERT_EQ(RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS)
            << buf;
        ASSERT_EQ(value, DWORD(i));
    }
    ASSERT_EQ(RegDeleteValueW(k, u"v00007"), ERROR_SUCCESS);
    ASSERT_EQ(set(k, u"Exchange", REG_SZ, text(u"1")), ERROR_SUCCESS);
    RegCloseKey(k);
    std::vector<dev::HiveKey> keys;
    std::vector<std::string> problems;
    ASSERT_TRUE(dev::parseHive(hive(), keys, problems));
    size_t values = 0;
    for (const dev::HiveKey& key : keys)
        values += key.values.size();
    EXPECT_EQ(values, 60000u);
}

TEST_F(DeviceRegistry, KeysAndValuesBeyondTheBoundsAreRefused)
{
    HKEY k = settings();
    ASSERT_EQ(set(k, u"Exchange", REG_SZ, text(u"1")), ERROR_SUCCESS);
    const std::string before = hive();
    // The settings key is 4 levels down: 508 more reach the deepest allowed.
    HKEY deep = nullptr;
    EXPECT_EQ(RegCreateKeyExW(k, ChainPath(509).c_str(), 0, nullptr, 0, 0, nullptr, &deep, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(deep, nullptr);
    EXPECT_EQ(RegOpenKeyExW(k, u"k", 0, 0, &deep), ERROR_FILE_NOT_FOUND) << "a part of the refused key stayed";
    std::vector<BYTE> huge(17u << 20, 0x5A);
    EXPECT_EQ(set(k, u"Huge", REG_BINARY, huge), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(hive(), before);
    ASSERT_EQ(RegCreateKeyExW(k, ChainPath(508).c_str(), 0, nullptr, 0, 0, nullptr, &deep, nullptr), ERROR_SUCCESS);
    RegCloseKey(deep);
    RegCloseKey(k);
    // What was accepted reads back after a load.
    dev::resetRegistry();
    dev::resetDiagnostics();
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(kSettings) + u"\\" + ChainPath(508)).c_str(), 0, 0, &deep),
        ERROR_SUCCESS);
    RegCloseKey(deep);
    EXPECT_EQ(dev::takeDiagnostics(), "");
}

// The usual form of a registry editor's file: UTF-16LE with a byte order
// mark, CR LF, continued hex lines.
TEST_F(DeviceRegistry, AHiveSavedByARegistryEditorIsRead)
{
    const std::u16string saved =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tandleworks\\ZEB\\Settings]\r\n"
        u"\"Exchange\"=\"1\"\r\n"
        u"\"Proxy\"=\"pr\u00f8xy.example\"\r\n"
        u"\"Port\"=\"8080\"\r\n"
        u"\"Blob\"=hex:01,02,\\\r\n  03\r\n"
        u"\"Count\"=dword:0000002a\r\n"
        u"@=\"\U0001F600\"\r\n\r\n";
    writeHive(RegeditBytes(saved));
    dev::resetDiagnostics();
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {u"Exchange", REG_SZ, text(u"1")},
        {u"Proxy", REG_SZ, text(u"pr\u00f8xy.example")},
        {u"Port", REG_SZ, text(u"8080")},
        {u"Blob", REG_BINARY, bytes({1, 2, 3})},
        {u"Count", REG_DWORD, bytes({42, 0, 0, 0})},
        {u"", REG_SZ, text(u"\U0001F600")},
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            SCOPED_TRACE(dev::toUtf8(c.name) + " pass " + std::to_string(pass));
            DWORD type = 0;
            std::vector<BYTE> data;
            ASSERT_TRUE(get(c.name, type, data));
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(hex(data), hex(c.data));
        }
        EXPECT_EQ(dev::takeDiagnostics(), "");
        EXPECT_FALSE(fs::exists(hivePath() + ".damaged"));
        // A change writes the hive in the device's own form, which reads the same.
        HKEY k = settings();
        ASSERT_EQ(set(k, u"Volume", REG_SZ, text(u"1")), ERROR_SUCCESS);
        RegCloseKey(k);
        dev::resetRegistry();
    }
}

TEST_F(DeviceRegistry, AFailedSaveUndoesTheChange)
{
    HKEY k = settings();
    ASSERT_EQ(set(k, u"Proxy", REG_SZ, text(u"old")), ERROR_SUCCESS);
    std::string before = hive();

    LONG changed, added, created;
    HKEY sub = nullptr;
    std::string said;
    {
        zebtest::SmallFileLimit limit;
        ASSERT_TRUE(limit.ok());
        dev::takeDiagnostics();
        changed = set(k, u"Proxy", REG_BINARY, std::vector<BYTE>(5000, 1));
        added = set(k, u"Port", REG_BINARY, std::vector<BYTE>(5000, 2));
        // A key name long enough that its hive no longer fits.
        created = RegCreateKeyExW(k, std::u16string(5000, u'k').c_str(), 0, nullptr, 0, 0, nullptr, &sub, nullptr);
        said = dev::takeDiagnostics();
    }

    EXPECT_NE(changed, ERROR_SUCCESS);
    EXPECT_NE(added, ERROR_SUCCESS);
    EXPECT_NE(created, ERROR_SUCCESS);
    EXPECT_EQ(sub, nullptr);
    EXPECT_NE(said.find("registry"), std::string::npos);
    EXPECT_EQ(hive(), before);
    DWORD type;
    std::vector<BYTE> data;
    ASSERT_TRUE(get(u"Proxy", type, data));
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(data, text(u"old"));
    EXPECT_FALSE(get(u"Port", type, data));
    HKEY none;
    EXPECT_EQ(RegOpenKeyExW(k, std::u16string(5000, u'k').c_str(), 0, 0, &none), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
}

// Saves held while a start writes its settings are made as one at the end:
// the file changes once, with every change, and later saves are made by
// their calls again. When that one save fails, the old file stays, the
// user is told, and the changes stay in memory for the next save.
TEST_F(DeviceRegistry, HeldSavesAreMadeAsOne)
{
    HKEY k = settings();
    ASSERT_EQ(set(k, u"Exchange", REG_SZ, text(u"1")), ERROR_SUCCESS);
    std::string before = hive();
    dev::holdRegistrySaves();
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(k, u"Held", 0, nullptr, 0, 0, nullptr, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
    ASSERT_EQ(set(k, u"LastPrice", REG_SZ, text(u"1")), ERROR_SUCCESS);
    ASSERT_EQ(set(k, u"Change", REG_SZ, text(u"1")), ERROR_SUCCESS);
    EXPECT_EQ(hive(), before) << "a held save was made";
    DWORD type;
    std::vector<BYTE> data;
    EXPECT_TRUE(get(u"LastPrice", type, data));
    dev::endHeldRegistrySaves();
    for (const char* line : {"\"LastPrice\"=\"1\"", "\"Change\"=\"1\"", "ZEB\\Settings\\Held]"})
        EXPECT_NE(hive().find(line), std::string::npos) << line;
    ASSERT_EQ(set(k, u"Volume", REG_SZ, text(u"1")), ERROR_SUCCESS);
    EXPECT_NE(hive().find("\"Volume\"=\"1\""), std::string::npos) << "a save after the end is held";

    before = hive();
    dev::holdRegistrySaves();
    ASSERT_EQ(set(k, u"Big", REG_BINARY, std::vector<BYTE>(5000, 1)), ERROR_SUCCESS);
    std::string said;
    {
        zebtest::SmallFileLimit limit;
        ASSERT_TRUE(limit.ok());
        dev::resetDiagnostics();
        dev::endHeldRegistrySaves();
        said = dev::takeDiagnostics();
    }
    EXPECT_NE(said.find("The settings could not be saved; they stay in use and are saved with the next change"),
              std::string::npos)
        << said;
    EXPECT_EQ(hive(), before);
    ASSERT_TRUE(get(u"Big", type, data));
    EXPECT_EQ(data.size(), 5000u);
    ASSERT_EQ(set(k, u"PER", REG_SZ, text(u"1")), ERROR_SUCCESS);
    EXPECT_NE(hive().find("\"Big\"=hex(3):01,01"), std::string::npos)
        << "the kept change did not go with the next save";
    RegCloseKey(k);
}

// A hive the device wrote is read without building every key: the keys the
// program touches are built, the others are written back as the bytes
// they were, and the file is the one reading every key would give. A text
// the device would not have written (another order, another spelling of a
// value, a key twice) is read whole, as before.
TEST_F(DeviceRegistry, AHiveTheDeviceWroteKeepsEveryOtherKeyByteForByte)
{
    // Keys around the settings key, before and after it by name and in
    // other roots, with every kind of value the writer spells.
    auto make = [&](HKEY root, const char16_t* path, const char16_t* name, DWORD type, std::vector<BYTE> data) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(set(k, name, type, data), ERROR_SUCCESS);
        RegCloseKey(k);
    };
    make(HKEY_CLASSES_ROOT, u"", u"", REG_SZ, text(u"root value"));
    make(HKEY_CURRENT_USER, u"Software\\Other\\Deep\\Deeper", u"n", REG_DWORD, bytes({1, 2, 3, 4}));
    make(HKEY_LOCAL_MACHINE, u"Software\\Alpha", u"Blob", REG_BINARY, std::vector<BYTE>(100, 0xab));
    make(HKEY_LOCAL_MACHINE, u"Software\\alpha2", u"Odd", REG_SZ, bytes({'1', 0, 0}));
    make(HKEY_LOCAL_MACHINE, u"Software\\Tandleworks\\Other", u"q\"u\\ote", REG_SZ, text(u"a\"b\\c"));
    make(HKEY_LOCAL_MACHINE, u"Software\\Tandleworks\\ZEB\\Settings\\Sub", u"", REG_SZ, text(u"x"));
    make(HKEY_LOCAL_MACHINE, u"Software\\Tandleworks\\zz", u"Wide\u00e9", REG_SZ, text(u"\u20ac\U0001F600"));
    make(HKEY_LOCAL_MACHINE, u"Software\\\u00c9t\u00e9", u"Lone", REG_SZ, text(u"x\xD800y"));
    make(HKEY_LOCAL_MACHINE, u"Software\\Zulu", u"Multi", REG_MULTI_SZ, text(std::u16string(u"a\0b\0", 4)));
    make(HKEY_USERS, u".Default", u"Typeless", 0x1234, bytes({7}));
    HKEY k = settings();
    ASSERT_EQ(set(k, u"Exchange", REG_SZ, text(u"1")), ERROR_SUCCESS);
    RegCloseKey(k);
    const std::string written = hive();

    // The same change made on the same hive, read lazily and read whole.
    auto change = [&](bool lazily) {
        dev::readWrittenHivesLazily(lazily);
        dev::resetRegistry();
        writeHive(written);
        EXPECT_EQ(dev::registryReadAsWritten(), lazily);
        HKEY s = settings();
        EXPECT_EQ(set(s, u"Exchange", REG_SZ, text(u"2")), ERROR_SUCCESS);
        HKEY added = nullptr;
        EXPECT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Beta\\New", 0, nullptr, 0, 0, nullptr, &added, nullptr),
            ERROR_SUCCESS);
        EXPECT_EQ(set(added, u"v", REG_DWORD, bytes({9, 0, 0, 0})), ERROR_SUCCESS);
        RegCloseKey(added);
        RegCloseKey(s);
        return hive();
    };
    std::string whole = change(false);
    std::string lazy = change(true);
    dev::readWrittenHivesLazily(true);
    EXPECT_EQ(lazy, whole);
    // Nothing but the one line changed and the new keys between Alpha's and
    // Tandleworks'.
    std::string expected = written;
    size_t at = expected.find("\"Exchange\"=\"1\"");
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, 14, "\"Exchange\"=\"2\"");
    at = expected.find("[HKEY_LOCAL_MACHINE\\Software\\Tandleworks]");
    ASSERT_NE(at, std::string::npos);
    expected.insert(at,
                    "[HKEY_LOCAL_MACHINE\\Software\\Beta]\n\n[HKEY_LOCAL_MACHINE\\Software\\Beta\\New]\n"
                    "\"v\"=dword:00000009\n\n");
    EXPECT_EQ(lazy, expected);

    // Every key reads back as written, however it was read.
    dev::resetRegistry();
    EXPECT_TRUE(dev::registryReadAsWritten()) << "a hive the device wrote was not read as such";
    std::vector<dev::HiveKey> lazyKeys = dev::registrySnapshot();
    dev::readWrittenHivesLazily(false);
    dev::resetRegistry();
    std::vector<dev::HiveKey> wholeKeys = dev::registrySnapshot();
    dev::readWrittenHivesLazily(true);
    ASSERT_EQ(lazyKeys.size(), wholeKeys.size());
    for (size_t i = 0; i < lazyKeys.size(); ++i) {
        EXPECT_EQ(lazyKeys[i].path, wholeKeys[i].path);
        ASSERT_EQ(lazyKeys[i].values.size(), wholeKeys[i].values.size());
        for (size_t j = 0; j < lazyKeys[i].values.size(); ++j) {
            EXPECT_EQ(lazyKeys[i].values[j].name, wholeKeys[i].values[j].name);
            EXPECT_EQ(lazyKeys[i].values[j].type, wholeKeys[i].values[j].type);
            EXPECT_EQ(lazyKeys[i].values[j].data, wholeKeys[i].values[j].data);
        }
    }

    // Texts the writer would not have written, each a small change to the
    // written one: read whole, they are written as the writer writes them.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = written;
        size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            t.replace(at, from.size(), to);
        return t;
    };
    const std::string settingsSection = "[HKEY_LOCAL_MACHINE\\Software\\Tandleworks\\ZEB\\Settings]\n";
    const std::string alpha = "[HKEY_LOCAL_MACHINE\\Software\\Alpha]\n";
    struct Variant {
        const char* name;
        std::string text;
    } variants[] = {
        {"upper-case hex", with("=dword:04030201", "=dword:0403020A")},
        {"upper-case bytes", with("hex(3):ab,ab", "hex(3):AB,ab")},
        {"binary as hex:", with("=hex(3):ab", "=hex:ab")},
        {"a type of nine digits", with("=hex(1234):07", "=hex(100001234):07")},
        {"a text as hex", with("\"Exchange\"=\"1\"", "\"Exchange\"=hex(1):31,00,00,00")},
        {"a dword as hex", with("\"n\"=dword:04030201", "\"n\"=hex(4):01,02,03,04")},
        {"a space", with("\"Exchange\"=\"1\"", "\"Exchange\" = \"1\"")},
        {"a carriage return", with("\"Exchange\"=\"1\"\n", "\"Exchange\"=\"1\"\r\n")},
        {"a comment", with(settingsSection, settingsSection + "; note\n")},
        {"a value twice", with("\"Exchange\"=\"1\"\n", "\"Exchange\"=\"1\"\n\"EXCHANGE\"=\"3\"\n")},
        {"a key twice", with(alpha, "[HKEY_LOCAL_MACHINE\\Software\\ALPHA]\n\"z\"=\"1\"\n\n" + alpha)},
        {"out of order", with(alpha, "[HKEY_LOCAL_MACHINE\\Software\\Zz]\n\n" + alpha)},
        {"a parent left out", with("[HKEY_CURRENT_USER\\Software\\Other\\Deep]\n\n", "")},
        {"an empty root", with("[HKEY_USERS\\.Default]", "[HKEY_USERS]\n\n[HKEY_USERS\\.Default]")},
        {"a blank line more", with(alpha, "\n" + alpha)},
        {"no blank line at the end", written.substr(0, written.size() - 1)},
        {"an escaped letter", with("\"a\\\"b\\\\c\"", "\"a\\\"b\\c\"")},
        {"a pair as two halves", with("\"\xE2\x82\xAC\xF0\x9F\x98\x80\"", "\"\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80\"")},
        {"a byte order mark", "\xEF\xBB\xBF" + written},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        std::string results[2];
        for (int lazily = 0; lazily < 2; ++lazily) {
            dev::readWrittenHivesLazily(lazily);
            dev::resetRegistry();
            writeHive(v.text);
            EXPECT_FALSE(dev::registryReadAsWritten());
            HKEY s = settings();
            EXPECT_EQ(set(s, u"Touch", REG_SZ, text(u"1")), ERROR_SUCCESS);
            RegCloseKey(s);
            results[lazily] = hive();
        }
        dev::readWrittenHivesLazily(true);
        EXPECT_EQ(results[1], results[0]);
        EXPECT_NE(results[1].find("\"Touch\"=\"1\""), std::string::npos);
    }
}

}  // namespace

// Small changes of every kind at random places in a hive the device wrote:
// whatever the text became, reading it as written or reading it whole
// gives the same keys, and a change saved on it the same file. A text the
// scan takes for the writer's own that is not would be copied back as it
// stands, or read otherwise, and differ here.
TEST_F(DeviceRegistry, AnyTextReadsTheSameAsWrittenAndWhole)
{
    // Thousands of saves: on a memory file system, where a sync costs
    // nothing, when there is one.
    char shm[] = "/dev/shm/zeb-registry-XXXXXX";
    if (fs::is_directory("/dev/shm") && ::mkdtemp(shm)) {
        fs::remove_all(root);
        root = shm;
        dev::config().deviceDir = root;
        dev::resetRegistry();
    }
    auto make = [&](HKEY root, const char16_t* path, std::u16string name, DWORD type, std::vector<BYTE> data) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(k, name.c_str(), 0, type, data.data(), DWORD(data.size())), ERROR_SUCCESS);
        RegCloseKey(k);
    };
    std::vector<BYTE> blob(40);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = BYTE(i * 37);
    make(HKEY_CLASSES_ROOT, u"", u"", REG_SZ, text(u"root value"));
    make(HKEY_CURRENT_USER, u"Software\\Other\\Deep", u"n", REG_DWORD, bytes({1, 2, 3, 4}));
    make(HKEY_LOCAL_MACHINE, u"Software\\Alpha", u"Blob", REG_BINARY, blob);
    make(HKEY_LOCAL_MACHINE, u"Software\\Alpha", u"Empty", REG_BINARY, {});
    make(HKEY_LOCAL_MACHINE, u"Software\\alpha2", u"Odd", REG_SZ, bytes({'1', 0, 0}));
    make(HKEY_LOCAL_MACHINE, u"Software\\Tandleworks\\Other", u"q\"u\\ote", REG_SZ,
         text(u"a text longer than one block, with \"quotes\" and \\ in it"));
    // Runs of one, two and three "\\" and escaped quotes, across blocks.
    make(HKEY_LOCAL_MACHINE, u"Software\\Tandleworks\\Other", u"Path", REG_SZ,
         text(u"C:\\Program Files\\\\Vendor\\\\\\Product \"12\"\\bin\\\"\\component12345.dll and \\\\\\\\ more"));
    make(HKEY_LOCAL_MACHINE, u"Software\\Tandleworks\\Other", std::u16string(u"nul\0name", 8), REG_SZ, text(u"x"));
    make(HKEY_LOCAL_MACHINE, u"Software\\Tandleworks\\zz", u"Wide\u00e9", REG_SZ, text(u"\u20ac\U0001F600"));
    make(HKEY_LOCAL_MACHINE, u"Software\\\u00c9t\u00e9\\\u00e9t\u00e9", u"Lone", REG_SZ, text(u"x\xD800y\xDC00"));
    make(HKEY_LOCAL_MACHINE, u"Software\\Zulu", u"Multi", REG_MULTI_SZ, text(std::u16string(u"a\0b\0", 4)));
    make(HKEY_USERS, u".Default", u"Typeless", 0x1234, bytes({7}));
    // Escapes in the file's last bytes, where the scan's blocks end.
    make(HKEY_USERS, u".Default", u"Last", REG_SZ, text(u"\\a\\\\b\\\\\\c\"\\\"d\\e\\\\f\\g"));
    HKEY k = settings();
    ASSERT_EQ(set(k, u"Exchange", REG_SZ, text(u"1")), ERROR_SUCCESS);
    RegCloseKey(k);
    const std::string written = hive();

    // The same reads of one text, with the hive taken as written or whole.
    struct Read {
        bool asWritten = false;
        std::string saved;
        std::vector<dev::HiveKey> keys;
    };
    auto read = [&](const std::string& t, bool lazily) {
        Read r;
        dev::readWrittenHivesLazily(lazily);
        dev::resetRegistry();
        fs::remove_all(root + "/Windows");
        writeHive(t);
        HKEY s = settings();
        EXPECT_EQ(set(s, u"Touch", REG_SZ, text(u"1")), ERROR_SUCCESS);
        RegCloseKey(s);
        r.asWritten = dev::registryReadAsWritten();
        r.saved = hive();
        r.keys = dev::registrySnapshot();
        return r;
    };
    const char pool[] = "\\\"\n\r\0Aaz,:0fg[]@=-()\xC3\xA9\xED\xA0\xBD\xF0\x9F\x98\x80 hd";
    std::mt19937 random(23);
    int taken = 0;
    // The scan in steps of 32 bytes where the processor has them, and of
    // 16; in one pass, and in two halves at once (split where the text's
    // second half has a section start).
    bool wide = dev::scanHivesWide(true);
    size_t halvesFrom = dev::scanHivesInHalvesFrom(0);
    for (int round = 0; round < 4000; ++round) {
        dev::scanHivesWide(round % 2 == 0);
        dev::scanHivesInHalvesFrom(round % 4 < 2 ? 0 : SIZE_MAX);
        std::string t = written;
        for (int n = 1 + int(random() % 3); n > 0; --n) {
            size_t at = random() % t.size();
            char c = pool[random() % (sizeof pool - 1)];
            // As many changes in one line as in another, short or long,
            // and at lines' ends, where each form of a line ends its own way.
            std::vector<size_t> ends;
            for (size_t i = t.find('\n'); i != std::string::npos; i = t.find('\n', i + 1))
                ends.push_back(i);
            size_t end = ends.empty() ? t.size() : ends[random() % ends.size()];
            size_t begin = t.rfind('\n', end ? end - 1 : 0);
            begin = begin == std::string::npos || begin >= end ? 0 : begin + 1;
            size_t inLine = begin + random() % (end - begin + 1);
            switch (random() % 7) {
            case 0: t[at] = c; break;
            case 1: t.insert(t.begin() + long(at), c); break;
            case 2: t.erase(at, 1); break;
            case 3: t.insert(random() % t.size(), t.substr(at, random() % 40)); break;
            case 4:
                if (end > 0 && end <= t.size())
                    t.erase(end - 1, 1);
                break;
            case 5: t.insert(t.begin() + long(std::min(end, t.size())), c); break;
            default:
                if (inLine < t.size())
                    t[inLine] = c;
                break;
            }
        }
        SCOPED_TRACE("round " + std::to_string(round) + ":\n" + t);
        Read whole = read(t, false), lazy = read(t, true);
        taken += lazy.asWritten;
        ASSERT_EQ(lazy.saved, whole.saved);
        // What the device wrote is taken as its own (but for a name with a
        // carriage return, which the scan leaves to the whole read).
        if (whole.saved.find('\r') == std::string::npos) {
            ASSERT_TRUE(read(whole.saved, true).asWritten);
        }
        ASSERT_EQ(lazy.keys.size(), whole.keys.size());
        for (size_t i = 0; i < lazy.keys.size(); ++i) {
            ASSERT_EQ(lazy.keys[i].path, whole.keys[i].path);
            ASSERT_EQ(lazy.keys[i].values.size(), whole.keys[i].values.size());
            for (size_t j = 0; j < lazy.keys[i].values.size(); ++j) {
                EXPECT_EQ(lazy.keys[i].values[j].name, whole.keys[i].values[j].name);
                EXPECT_EQ(lazy.keys[i].values[j].type, whole.keys[i].values[j].type);
                EXPECT_EQ(lazy.keys[i].values[j].data, whole.keys[i].values[j].data);
            }
        }
    }
    dev::readWrittenHivesLazily(true);
    dev::scanHivesWide(wide);
    dev::scanHivesInHalvesFrom(halvesFrom);
    // Some changes leave a text the writer could have written (a letter
    // in a name or a value): those were read as written.
    EXPECT_GT(taken, 20);
}

// A hive past the size from which the device maps it: the settings key
// among 1,200 others, as the device writes it.
class LargeDeviceRegistry : public DeviceRegistry {
protected:
    void SetUp() override
    {
        DeviceRegistry::SetUp();
        dev::holdRegistrySaves();
        std::vector<BYTE> blob(300);
        for (int i = 0; i < 1200; ++i) {
            blob[0] = BYTE(i);
            HKEY k = nullptr;
            std::u16string path = u"Software\\Vendor\\Key" + std::u16string(1, char16_t(u'A' + i % 26)) +
                                  dev::fromUtf8(std::to_string(i));
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, 0, nullptr, &k, nullptr),
                      ERROR_SUCCESS);
            ASSERT_EQ(set(k, u"Blob", REG_BINARY, blob), ERROR_SUCCESS);
            RegCloseKey(k);
        }
        HKEY s = settings();
        ASSERT_EQ(set(s, u"Exchange", REG_SZ, text(u"1")), ERROR_SUCCESS);
        RegCloseKey(s);
        dev::endHeldRegistrySaves();
        written = hive();
        ASSERT_GT(written.size(), size_t(1) << 20);
        // Older than any change a test makes, whatever the clock's grain.
        struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, hivePath().c_str(), old, 0), 0);
        dev::resetRegistry();
    }
    void TearDown() override
    {
        dev::leaseMappedHives(true);
        DeviceRegistry::TearDown();
    }
    // The written hive with the settings' one value changed.
    std::string writtenWith(const std::string& value)
    {
        std::string t = written;
        size_t at = t.find("\"Exchange\"=\"1\"");
        EXPECT_NE(at, std::string::npos);
        return t.replace(at, 14, "\"Exchange\"=\"" + value + "\"");
    }
    // Another program writes the hive in place.
    static int writeInPlace(const std::string& path, const std::string& bytes)
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        if (fd >= 0)
            ::close(fd);
        return ok ? 0 : 1;
    }

    std::string written;
};

// While the hive's text is the file's pages, another program that opens it
// to write waits until the text is copied into the device's own memory: the
// next save writes what was read, not what that program wrote meanwhile.
TEST_F(LargeDeviceRegistry, NoOtherProgramChangesTheHiveUnderItsMappedText)
{
    HKEY s = settings();
    ASSERT_TRUE(dev::registryReadAsWritten());
    if (!dev::registryTextMapped())
        GTEST_SKIP() << "no read lease on " << hivePath() << "'s file system: the hive was read";
    // A program of its own, as an editor would be (a fork alone would
    // share the device's hold on the file).
    std::string path = hivePath();
    pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", "printf 'not a hive' > \"$0\"", path.c_str(), nullptr);
        ::_exit(127);
    }
    int status = -1;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(dev::registryTextMapped());
    EXPECT_EQ(hive(), "not a hive");
    ASSERT_EQ(set(s, u"Exchange", REG_SZ, text(u"2")), ERROR_SUCCESS);
    RegCloseKey(s);
    EXPECT_EQ(hive(), writtenWith("2"));
}

// The message loop's copy makes the text the device's own: a file written
// in place afterwards changes nothing. A file that changed under a mapping
// before the copy (only when its lease was broken by force) is noticed:
// its other keys are not known any more, so it is not saved over.
TEST_F(LargeDeviceRegistry, TheTextIsCopiedAndAFileChangedBeforeThatIsNotSavedOver)
{
    HKEY s = settings();
    if (!dev::registryTextMapped())
        GTEST_SKIP() << "no read lease on " << hivePath() << "'s file system: the hive was read";
    // The message loop, first idle, copies it.
    struct Idle : dev::Backend {
        bool* mapped;
        explicit Idle(bool* m) : mapped(m) {}
        bool virtualClock() const override { return true; }
        dev::Event wait(int) override
        {
            *mapped = dev::registryTextMapped();
            PostQuitMessage(0);
            return dev::Event{dev::EventKind::Wake};
        }
    };
    bool mappedAtIdle = true;
    dev::setBackend(std::make_unique<Idle>(&mappedAtIdle));
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0)) {
    }
    dev::setBackend(nullptr);
    EXPECT_FALSE(mappedAtIdle);
    ASSERT_EQ(writeInPlace(hivePath(), "not a hive"), 0);
    ASSERT_EQ(set(s, u"Exchange", REG_SZ, text(u"2")), ERROR_SUCCESS);
    RegCloseKey(s);
    EXPECT_EQ(hive(), writtenWith("2"));

    dev::leaseMappedHives(false);
    writeHive(written);
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, hivePath().c_str(), old, 0), 0);
    dev::resetRegistry();
    s = settings();
    ASSERT_TRUE(dev::registryTextMapped());
    const std::string theirs = writtenWith("3");  // the same size
    ASSERT_EQ(writeInPlace(hivePath(), theirs), 0);
    dev::copyRegistryText();
    dev::takeDiagnostics();
    EXPECT_NE(set(s, u"Exchange", REG_SZ, text(u"2")), ERROR_SUCCESS);
    EXPECT_NE(dev::takeDiagnostics().find("changed by another program"), std::string::npos);
    HKEY other = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\KeyB1", 0, 0, &other), ERROR_SUCCESS);
    RegCloseKey(s);
    EXPECT_EQ(hive(), theirs);
}

// A large hive is scanned in parts at once: damage in any one part, with
// the keys around it as they should be, still sends the hive to the whole
// read.
TEST_F(DeviceRegistry, DamageInAnyPartOfAScanInPartsIsFound)
{
    dev::holdRegistrySaves();
    for (int i = 0; i < 40; ++i) {
        HKEY k = nullptr;
        std::u16string path = u"Software\\Many\\K" + dev::fromUtf8(std::to_string(100 + i));
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, 0, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(set(k, u"n", REG_DWORD, bytes({BYTE(i), 0, 0, 0xab})), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    dev::endHeldRegistrySaves();
    const std::string written = hive();
    size_t halvesFrom = dev::scanHivesInHalvesFrom(0);
    dev::resetRegistry();
    EXPECT_TRUE(dev::registryReadAsWritten());
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        char line[64];
        std::snprintf(line, sizeof line, "\"n\"=dword:ab0000%02x", i);
        std::string damaged = written;
        size_t at = damaged.find(line);
        ASSERT_NE(at, std::string::npos);
        damaged[at + 11] = 'A';  // upper case: not the writer's
        writeHive(damaged);
        dev::resetRegistry();
        EXPECT_FALSE(dev::registryReadAsWritten());
    }
    dev::scanHivesInHalvesFrom(halvesFrom);
}
