// Start-up of the real program on a fresh device: the single instance, the
// first start's files and flags, later starts that must seed nothing, the
// quote file's reader on real files, and the ways the system closes.
#include "support/driver.h"
#include "support/fixtures.h"
#include "support/device.h"

#include "core.h"
#include "services.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace zebtest;

namespace {

// Each test prepares a device directory, starts the program on it through Zeb and compares the
// list, title, events or exit code with what is expected; many then read the device's files and
// hive again. That directory carries all state from one start to the next, so first starts get an
// empty TempDir and later ones a StartedDevice. UseDevice picks the directory the registry calls
// work on and has to come before them. The order of kQuoteFlags matters: it is the order in which
// the hive is expected to hold these names.
const char16_t* kQuoteFlags[] = {u"Exchange",  u"LastPrice",   u"Change",  u"PctChange", u"Volume",      u"EPS",
                                 u"PrevClose", u"LastTrdDate", u"PER",     u"MarketCap", u"LastTrdTime", u"HighPrice",
                                 u"LowPrice",  u"YearHigh",    u"YearLow", u"SharesOut", u"CoName"};

// Opens the settings key only to learn whether it is there; a failure to open of any kind counts
// as absent. UseDevice comes first so that the answer is about deviceDir and not about a device
// chosen earlier.
bool KeyExists(const std::string& deviceDir)
{
    UseDevice(deviceDir);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, 0, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

TEST(Startup, FirstStartSeedsOneRecordAndSwitchesTheColumnsOn)
{
    TempDir dir;
    EXPECT_FALSE(KeyExists(dir.path())) << "a fresh device has no settings";
    {
        Options o;
        o.deviceDir = dir.path();
        Zeb z(o);
        EXPECT_EQ(readFile(z.path(kQuoteFile)), utf16le(u"\uFEFF" + Record({u"MSFT", u"U"})));
        EXPECT_TRUE(fileExists(z.path(kPortfolioFile)));
        // The portfolio file is created with no bytes at all, not even the byte order mark that
        // the seeded quote file begins with.
        EXPECT_EQ(readFile(z.path(kPortfolioFile)), "");
        ListSnapshot list = z.list();
        ASSERT_EQ(list.rows.size(), 1u);
        EXPECT_EQ(list.cell(0, "Symbol"), "MSFT");
        EXPECT_EQ(list.cell(0, "Exch"), "USA");
        EXPECT_EQ(z.title(), "ZEB- 9:05( 1)");
        Quit(z);
    }
    for (const char16_t* name : kQuoteFlags)
        EXPECT_EQ(Flag(dir.path(), name), 1) << dev::toUtf8(name);
    EXPECT_EQ(Flag(dir.path(), u"PctReturn"), 1) << "the empty portfolio switched its columns on too";
}

// The names of the values in the hive, in the order it keeps them: the
// order in which they were first written.
std::vector<std::string> HiveValueNames(const std::string& deviceDir)
{
    std::vector<std::string> names;
    std::string hive = readHive(deviceDir);
    size_t at = 0;
    // A name is a quote right after a line feed, up to the next quote, so quotes around a value's
    // text are not taken for names. For a line "Exchange"=... the name starts at at + 2 and its
    // length, end - at - 2, is 8. The search goes on from the closing quote.
    while ((at = hive.find("\n\"", at)) != std::string::npos) {
        size_t end = hive.find('"', at + 2);
        names.push_back(hive.substr(at + 2, end - at - 2));
        at = end;
    }
    return names;
}

// The whole list is compared, 17 quote flags and then 12 portfolio names, so a value that is
// missing, extra or written out of turn fails the test.
TEST(Startup, TheDefaultsAreWrittenInTheirOrder)
{
    TempDir dir;
    {
        Options o;
        o.deviceDir = dir.path();
        Zeb z(o);
        Quit(z);
    }
    std::vector<std::string> expected;
    for (const char16_t* name : kQuoteFlags)
        expected.push_back(dev::toUtf8(name));
    for (const char* name : {"Account", "PortExchange", "PortLastPrice", "PortChange", "NbrShares", "PricePerShare",
                             "Commission", "TxDate", "CurrentValue", "TotalCost", "GainLoss", "PctReturn"})
        expected.push_back(name);
    EXPECT_EQ(HiveValueNames(dir.path()), expected) << readHive(dir.path());
}

TEST(Startup, LaterStartWithAnEmptyFileSeedsNothing)
{
    StartedDevice device;
    writeFile(device.path(kQuoteFile), "");
    // The flag is put to 0 so that a start which wrote the defaults again would be seen: it would
    // read 1 at the end.
    SetFlag(device.dir.path(), u"LastPrice", 0);
    Zeb z(device.options());
    EXPECT_EQ(z.list().rows.size(), 0u);
    EXPECT_EQ(z.title(), "ZEB- 9:05( 0)");
    Quit(z);
    EXPECT_EQ(readFile(device.path(kQuoteFile)), "");
    EXPECT_EQ(Flag(device.dir.path(), u"LastPrice"), 0) << "no quote column flag is written";
}

// A missing file alone is no first start. The test after this one has the reverse, a file on a
// device without settings, and that is not seeded either.
TEST(Startup, StartAfterTheFileWasDeletedSeedsNothing)
{
    StartedDevice device;
    std::filesystem::remove(device.path(kQuoteFile));
    Zeb z(device.options());
    EXPECT_TRUE(fileExists(device.path(kQuoteFile))) << "the file is created again";
    EXPECT_EQ(readFile(device.path(kQuoteFile)), "");
    EXPECT_EQ(z.list().rows.size(), 0u);
    Quit(z);
}

TEST(Startup, ExistingFileOnAFreshDeviceIsReadNotSeeded)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/ZebData");
    std::string bytes =
        utf16le(u"\uFEFF" + Record({u"IBM", u"U", u"1"}) + Record({u"BRK.A", u"U"}) + Record({u"RY", u"C"}));
    writeFile(dir.path() + kQuoteFile, bytes);
    Options o;
    o.deviceDir = dir.path();
    Zeb z(o);
    ListSnapshot list = z.list();
    ASSERT_EQ(list.rows.size(), 3u);
    EXPECT_EQ(list.cell(0, "Symbol"), "IBM");
    // The dash is in the list only. The file keeps BRK.A, as the comparison of its bytes below
    // shows.
    EXPECT_EQ(list.cell(1, "Symbol"), "BRK-A");
    EXPECT_EQ(list.cell(2, "Symbol"), "RY");
    // Nothing was seeded, so no quote column was switched on either.
    EXPECT_EQ(list.headers(), (std::vector<std::string>{"Symbol", "i"}));
    Quit(z);
    EXPECT_EQ(readFile(dir.path() + kQuoteFile), bytes) << "reading writes nothing";
    EXPECT_EQ(Flag(dir.path(), u"Exchange"), 0);
}

// Of the records S0 to S249 the first 200 are kept in file order, so the last row is S199 and the
// other 50 are dropped without an error. The title pads its count to two places, but three digits
// still fit whole.
TEST(Startup, QuoteFileLoadsAtMost200Records)
{
    StartedDevice device;
    std::u16string content = u"\uFEFF";
    for (int i = 0; i < 250; i++)
        content += Record({dev::fromUtf8("S" + std::to_string(i)), u"U"});
    writeFile(device.path(kQuoteFile), utf16le(content));
    Zeb z(device.options());
    ListSnapshot list = z.list();
    ASSERT_EQ(list.rows.size(), 200u);
    EXPECT_EQ(list.cell(199, "Symbol"), "S199");
    EXPECT_EQ(z.title(), "ZEB- 9:05(200)");
    Quit(z);
}

TEST(Startup, DamagedQuoteFilesLoad)
{
    std::u16string good = Record({u"GOOD", u"U"});
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> symbols;
    };
    // A last record without its end is dropped, and so is a text that never ends a record. A
    // symbol of 26 letters is cut to its first 9, and the record after it must still load whole.
    // The odd "z" is half of a UTF-16 unit and adds nothing.
    const Case cases[] = {
        {"cut inside a record", utf16le(u"\uFEFF" + good + u"MSFT,U,12"), {"GOOD"}},
        {"overlong fields",
         utf16le(u"\uFEFF" + Record({u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", u"U", std::u16string(80, u'9')}) + good),
         {"ABCDEFGHI", "GOOD"}},
        {"odd byte count", utf16le(u"\uFEFF" + good) + "z", {"GOOD"}},
        {"no separators", utf16le(u"\uFEFF" + std::u16string(5000, u'x')), {}},
    };
    for (const Case& c : cases) {
        // Each case gets a device of its own, so no file or setting left by one damaged load can
        // affect the next.
        StartedDevice device;
        writeFile(device.path(kQuoteFile), c.bytes);
        Zeb z(device.options());
        ASSERT_TRUE(z.running()) << c.name;
        std::vector<std::string> symbols;
        ListSnapshot list = z.list();
        for (size_t r = 0; r < list.rows.size(); r++)
            symbols.push_back(list.cell(int(r), "Symbol"));
        EXPECT_EQ(symbols, c.symbols) << c.name;
        Quit(z);
    }
}

TEST(Startup, SecondInstanceTouchesNothing)
{
    StartedDevice device;
    Zeb first(device.options());
    // Both are read while the first instance is already running, so whatever its own start wrote
    // is included and a later difference comes after this point.
    std::string quotes = readFile(device.path(kQuoteFile));
    std::string hive = readHive(device.dir.path());
    {
        Zeb second(device.options());
        EXPECT_EQ(second.exitCode(), 0);
    }
    EXPECT_TRUE(first.running());
    EXPECT_EQ(readFile(device.path(kQuoteFile)), quotes);
    EXPECT_EQ(readHive(device.dir.path()), hive);
    // The first one came to the front once it next looked at its messages.
    first.post(0);
    std::vector<std::string> events = first.events();
    EXPECT_NE(std::find(events.begin(), events.end(), "foreground|"), events.end());
    Quit(first);
}

// A first start on a hive of nearly 9 MB writes its settings to it as one
// save, so the user has the screen well within the bound.
TEST(Startup, AFirstStartOnAHugeHiveIsQuick)
{
    TempDir dir;
    std::string hive = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n";
    // Each line is 147 bytes, so 60000 of them make 8,820,000, above the 8,388,608 asserted below.
    // Counting from 100000 keeps every number at six digits and makes value159999 the last one.
    for (int i = 0; i < 60000; i++)
        hive += "\"value" + std::to_string(100000 + i) + "\"=\"" + std::string(130, 'x') + "\"\n";
    hive += "\n";
    writeFile(dir.path() + "/Windows/registry", hive);
    ASSERT_GT(hive.size(), 8u << 20);
    Options o;
    o.deviceDir = dir.path();
    // The bound holds for zeb as it is built to run; a sanitizer's build or
    // one without optimisation does the same work many times slower.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    const bool timed = true;
#else
    // Without the time bound the test still checks the seeded row, the old values and the flags.
    const bool timed = false;
#endif
    // The clock starts before Zeb is made and is read right after its constructor, so neither the
    // making of the big hive nor the quitting is counted.
    auto started = std::chrono::steady_clock::now();
    {
        Zeb z(o);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (timed) {
            EXPECT_LT(seconds, 3.0) << "the first start took that long";
        }
        EXPECT_EQ(z.list().rows.size(), 1u);
        Quit(z);
    }
    std::string written = readHive(dir.path());
    // The last of the other program's values must have survived the save, which shows that the
    // hive was not cut or replaced by the settings alone.
    EXPECT_NE(written.find("\"value159999\"=\"" + std::string(130, 'x') + "\""), std::string::npos);
    UseDevice(dir.path());
    for (const char16_t* flag : kQuoteFlags)
        EXPECT_EQ(ReadSettingFlag(flag), 1) << dev::toUtf8(flag);
}

// Each later start's request is taken from the channel, so none is left
// there and each brings the first one forward again.
TEST(Startup, EveryFrontRequestIsTakenFromTheChannel)
{
    StartedDevice device;
    Zeb first(device.options());
    // The number of the start is also the expected count, because events() still holds the event
    // of the earlier round. A request left unread or handled twice would break the equality.
    for (int start = 1; start <= 2; start++) {
        {
            Zeb second(device.options());
            EXPECT_EQ(second.exitCode(), 0);
        }
        first.post(0);
        std::vector<std::string> events = first.events();
        EXPECT_EQ(std::count(events.begin(), events.end(), "foreground|"), start);
        // O_NONBLOCK keeps the open from waiting for a writer, as opening a FIFO for reading
        // otherwise does.
        int fd = ::open(device.path("/Windows/zeb.front").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        // FIONREAD reports the bytes waiting without taking them. Starting from -1, a call that
        // fills in nothing cannot pass for an empty channel.
        int waiting = -1;
        EXPECT_EQ(::ioctl(fd, FIONREAD, &waiting), 0);
        EXPECT_EQ(waiting, 0) << "bytes of a request left in the channel";
        ::close(fd);
    }
    Quit(first);
}

// Every way gets a program of its own, since each one ends it. An exit code of 0 is the sign of a
// normal close.
TEST(Startup, WaysToClose)
{
    {
        Zeb z;
        z.key("C-q");
        EXPECT_EQ(z.exitCode(), 0) << "Ctrl+Q";
    }
    {
        // A tapped row takes the keyboard focus; the accelerator still works.
        Zeb z;
        z.tap(5, 2);
        z.key("C-q");
        EXPECT_EQ(z.exitCode(), 0) << "Ctrl+Q with the list in focus";
    }
    {
        Zeb z;
        EXPECT_EQ(z.button(), "[ok]");
        z.tap(78, 0);
        EXPECT_EQ(z.exitCode(), 0) << "the caption's OK button";
    }
    {
        Zeb z;
        // The same message is posted twice and only the activation between the two differs, so the
        // different outcome is due to that alone.
        z.post(1023);
        EXPECT_TRUE(z.running()) << "a close request while the window is in front is ignored";
        z.activate(false);
        z.post(1023);
        EXPECT_EQ(z.exitCode(), 0) << "a close request while the window is behind another program";
    }
}

}  // namespace
