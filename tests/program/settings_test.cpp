// The settings store: the exact bytes of a flag, which stored values read as
// on, and the start-up load of the proxy settings with its capacities.
#include "core.h"
#include "services.h"
#include "portfolio/portfolio.h"
#include "settings/settings.h"
#include "watchlist/quotes.h"
#include "support/script_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Checks the settings store from both sides: raw registry bytes are written and read back through
// the program's own functions, or the program writes and the raw bytes are inspected. Store and
// Stored do the raw access under SettingsKey, bypassing the code under test, which is what lets
// the cases hold malformed values. Each case runs on its own TempDevice, so that no value from one
// can satisfy another.
struct TempDevice : zebtest::TempDevice {
    // The loaded proxy settings are a global that outlives a device. Zeroing it makes the fields
    // seen after a failed load those which that load itself filled.
    TempDevice() : zebtest::TempDevice("settings", {"Windows"}) { memset(&ProxySettings, 0, sizeof(ProxySettings)); }
};

// Stores raw bytes under the settings key with the given type.
void Store(const char16_t* name, DWORD type, const std::string& bytes)
{
    // The bytes are stored as given, with no terminator added, so a case decides for itself
    // whether its text is terminated.
    HKEY key = nullptr;
    DWORD disposition = 0;
    // An ASSERT in a helper returns only from the helper, so the calling test carries on after the
    // failure is recorded.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, nullptr, 0, 0, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The terminator is one UTF-16 zero, two bytes: "1" becomes the four bytes 31 00 00 00.
std::string Utf16z(const std::u16string& s) { return zebtest::utf16le(s) + std::string(2, '\0'); }

// The stored bytes and type of a value; empty with type REG_NONE when missing.
std::string Stored(const char16_t* name, DWORD* type)
{
    HKEY key = nullptr;
    *type = REG_NONE;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, 0, &key) != ERROR_SUCCESS)
        return {};
    BYTE data[256];
    // Goes in as the buffer's capacity and comes back as the value's length in bytes, which is
    // then the length of the returned string.
    DWORD size = sizeof(data);
    std::string out;
    if (RegQueryValueExW(key, name, nullptr, type, data, &size) == ERROR_SUCCESS)
        out.assign(reinterpret_cast<char*>(data), size);
    RegCloseKey(key);
    return out;
}

TEST(Settings, FlagIsWrittenAsFourBytesOfText)
{
    TempDevice device;
    struct Case {
        int flag;
        const char* bytes;
    };
    // Only a flag of exactly 1 is stored as "1"; 2 and -1 are stored as "0". The literals contain
    // zero bytes, so the comparison below gives the length 4 explicitly.
    const Case cases[] = {{1, "1\0\0\0"}, {0, "0\0\0\0"}, {2, "0\0\0\0"}, {-1, "0\0\0\0"}};
    for (const Case& c : cases) {
        EXPECT_EQ(WriteSettingFlag(u"LastPrice", c.flag), 1);
        DWORD type = 0;
        EXPECT_EQ(Stored(u"LastPrice", &type), std::string(c.bytes, 4)) << "flag " << c.flag;
        EXPECT_EQ(type, DWORD(REG_SZ)) << "flag " << c.flag;
    }
}

TEST(Settings, OnlyTheTextOneReadsAsOn)
{
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
        int expected;
    };
    // A value reads as on only if it is exactly the four bytes of a terminated "1", whatever its
    // registry type. "10" fails at six bytes, the unterminated "1" at two, and the last case fails
    // at ten although its first four bytes match.
    const Case cases[] = {
        {"\"1\"", REG_SZ, Utf16z(u"1"), 1},
        {"\"1\" of another type", REG_BINARY, Utf16z(u"1"), 1},
        {"\"0\"", REG_SZ, Utf16z(u"0"), 0},
        {"empty text", REG_SZ, Utf16z(u""), 0},
        {"\"2\"", REG_SZ, Utf16z(u"2"), 0},
        {"\"10\"", REG_SZ, Utf16z(u"10"), 0},
        {"\"11\"", REG_SZ, Utf16z(u"11"), 0},
        {"\"1\" without terminator", REG_SZ, std::string("1\0", 2), 0},
        {"\"1\" and six bytes more", REG_SZ, Utf16z(u"1") + std::string(6, '\0'), 0},
    };
    for (const Case& c : cases) {
        TempDevice device;
        Store(u"Volume", c.type, c.bytes);
        EXPECT_EQ(ReadSettingFlag(u"Volume"), c.expected) << c.name;
    }
    // A fresh device has no settings key at all. Writing EPS then creates the key, so the next
    // read of Volume meets the other failure, a key without that value. Both read as off.
    TempDevice device;
    EXPECT_EQ(ReadSettingFlag(u"Volume"), 0) << "no key";
    WriteSettingFlag(u"EPS", 1);
    EXPECT_EQ(ReadSettingFlag(u"Volume"), 0) << "no value";
    EXPECT_EQ(ReadSettingFlag(u"EPS"), 1) << "written on";
}

// The load takes the server, then the port, then the switch, and stops at the first it cannot get.
// It reports success only with all three, yet keeps what it had already read: without a port the
// server "p" remains, and without a switch both texts do.
TEST(Settings, ProxyLoad)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char16_t*, std::string>> values;
        BOOL loaded;
        std::u16string server, port;
        BOOL useProxy;
    };
    // The two lengths lie on either side of the server field's limit of 48 characters.
    std::u16string host48(48, u'h'), host49(49, u'h');
    // In the unterminated case the port holds eight digits in 16 bytes, and only "1234567" comes
    // back, leaving room for the terminator. An octal escape takes at most three digits, so
    // "\0002" is a zero byte followed by the character 2.
    const Case cases[] = {
        {"nothing stored", {}, FALSE, u"", u"", FALSE},
        {"saved, switched off",
         {{u"Proxy", Utf16z(u"proxy.example.com")}, {u"Port", Utf16z(u"8080")}, {u"UseProxy", Utf16z(u"0")}},
         TRUE,
         u"proxy.example.com",
         u"8080",
         FALSE},
        {"saved, switched on",
         {{u"Proxy", Utf16z(u"proxy.example.com")}, {u"Port", Utf16z(u"8080")}, {u"UseProxy", Utf16z(u"1")}},
         TRUE,
         u"proxy.example.com",
         u"8080",
         TRUE},
        {"empty server and port",
         {{u"Proxy", Utf16z(u"")}, {u"Port", Utf16z(u"")}, {u"UseProxy", Utf16z(u"1")}},
         TRUE,
         u"",
         u"",
         TRUE},
        // The longest name the proxy dialog saves comes back.
        {"server of 48 characters",
         {{u"Proxy", Utf16z(host48)}, {u"Port", Utf16z(u"3128")}, {u"UseProxy", Utf16z(u"1")}},
         TRUE,
         host48,
         u"3128",
         TRUE},
        // Longer than anything the dialog stores: the load stops before the
        // port.
        {"server of 49 characters",
         {{u"Proxy", Utf16z(host49)}, {u"Port", Utf16z(u"3128")}, {u"UseProxy", Utf16z(u"1")}},
         FALSE,
         u"",
         u"",
         FALSE},
        {"no port", {{u"Proxy", Utf16z(u"p")}, {u"UseProxy", Utf16z(u"1")}}, FALSE, u"p", u"", FALSE},
        {"no switch", {{u"Proxy", Utf16z(u"p")}, {u"Port", Utf16z(u"1")}}, FALSE, u"p", u"1", FALSE},
        // Written elsewhere without terminators: the texts still end inside
        // their fields.
        {"unterminated values",
         {{u"Proxy", std::string("p\0q\0", 4)},
          {u"Port", std::string("1\0002\0003\0004\0005\0006\0007\0008\0", 16)},
          {u"UseProxy", std::string("1\0", 2)}},
         TRUE,
         u"pq",
         u"1234567",
         TRUE},
    };
    for (const Case& c : cases) {
        TempDevice device;
        // A case with no values never calls Store, so the key itself is absent as well.
        for (const auto& v : c.values)
            Store(v.first, REG_SZ, v.second);
        EXPECT_EQ(LoadProxySettings(), c.loaded) << c.name;
        EXPECT_EQ(std::u16string(ProxySettings.Server), c.server) << c.name;
        EXPECT_EQ(std::u16string(ProxySettings.Port), c.port) << c.name;
        EXPECT_EQ(ProxySettings.UseProxy, c.useProxy) << c.name;
    }
}

TEST(Settings, DefaultsSwitchEveryColumnOn)
{
    TempDevice device;
    // The two lists share no name: the portfolio has its own PortExchange beside Exchange, for
    // example. That is why the portfolio flags can still be off after the quote defaults are
    // written.
    const char16_t* quote[] = {u"Exchange",  u"LastPrice",   u"Change",  u"PctChange", u"Volume",      u"EPS",
                               u"PrevClose", u"LastTrdDate", u"PER",     u"MarketCap", u"LastTrdTime", u"HighPrice",
                               u"LowPrice",  u"YearHigh",    u"YearLow", u"SharesOut", u"CoName"};
    const char16_t* portfolio[] = {u"Account",      u"PortExchange",  u"PortLastPrice", u"PortChange",
                                   u"NbrShares",    u"PricePerShare", u"Commission",    u"TxDate",
                                   u"CurrentValue", u"TotalCost",     u"GainLoss",      u"PctReturn"};
    WriteQuoteColumnDefaults();
    for (const char16_t* name : quote)
        EXPECT_EQ(ReadSettingFlag(name), 1) << dev::toUtf8(name);
    // This has to run before the portfolio defaults are written; it shows that the first call
    // leaves the portfolio's columns alone.
    for (const char16_t* name : portfolio)
        EXPECT_EQ(ReadSettingFlag(name), 0) << dev::toUtf8(name) << " before the portfolio defaults";
    WritePortfolioColumnDefaults();
    for (const char16_t* name : portfolio)
        EXPECT_EQ(ReadSettingFlag(name), 1) << dev::toUtf8(name);
}

}  // namespace
