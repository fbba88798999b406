// The real program at the device's edges: a damaged settings hive kept
// aside and told once in a box, a hive in a registry editor's own form,
// and browsers that cannot start or that run in the terminal.
#include "support/driver.h"
#include "support/fixtures.h"

#include "core.h"
#include "services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace zebtest;
namespace fs = std::filesystem;

namespace {

std::string HivePath(const StartedDevice& device) { return device.dir.path() + "/Windows/registry"; }

// The hive's text with one value's line changed.
std::string WithLine(std::string hive, const std::string& from, const std::string& to)
{
    size_t at = hive.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        hive.replace(at, from.size(), to);
    return hive;
}

bool ReadsWhole(const std::string& text)
{
    std::vector<dev::HiveKey> keys;
    std::vector<std::string> problems;
    return dev::parseHive(text, keys, problems);
}

TEST(DeviceEdges, ADamagedHiveIsKeptAsideAndToldOnce)
{
    StartedDevice device;
    const std::string damaged =
        WithLine(WithLine(readFile(HivePath(device)), "\"LastPrice\"=\"1\"", "\"LastPrice\"=\"0\""), "\"Volume\"=\"1\"",
                 "\"Volume\"=hex(1):3") +
        "[HKEY_LOCAL_MACHINE\\Software\\Tandleworks\\ZEB\\Settings\n";
    writeFile(HivePath(device), damaged);
    {
        Zeb z(device.options());
        std::vector<MessageBoxRecord> boxes = z.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_NE(boxes[0].text.find("The settings file " + HivePath(device) + " was damaged"), std::string::npos)
            << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("kept as " + HivePath(device) + ".damaged"), std::string::npos) << boxes[0].text;
        // What could be read is used: the price column is off, the volume
        // column, whose value was lost, is off too, the others are on.
        std::vector<std::string> headers = z.list().headers();
        EXPECT_EQ(std::count(headers.begin(), headers.end(), "Exch"), 1);
        EXPECT_EQ(std::count(headers.begin(), headers.end(), "Last $"), 0);
        EXPECT_EQ(std::count(headers.begin(), headers.end(), "Volume"), 0);
        Quit(z);
        EXPECT_NE(z.stderrText().find("was damaged"), std::string::npos) << "not repeated at the end";
    }
    EXPECT_EQ(readFile(HivePath(device) + ".damaged"), damaged);
    EXPECT_TRUE(ReadsWhole(readFile(HivePath(device))));
    EXPECT_NE(readFile(device.dir.path() + "/Windows/zeb.log").find("registry " + HivePath(device) + ": line "),
              std::string::npos);

    // The next start finds a sound hive and has nothing to tell.
    Zeb again(device.options());
    EXPECT_TRUE(again.boxes().empty());
    Quit(again);
}

// A FIFO in place of the log: the start's diagnostic (a damaged hive)
// neither waits on it nor writes to it; it is named once and left there.
TEST(DeviceEdges, AFifoInPlaceOfTheLogIsNamedAndNeverWritten)
{
    StartedDevice device;
    const std::string log = device.dir.path() + "/Windows/zeb.log";
    fs::remove(log);
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    writeFile(HivePath(device), readFile(HivePath(device)) + "[HKEY_LOCAL_MACHINE\\Software\n");
    {
        Zeb z(device.options());
        std::vector<std::string> texts;
        for (const MessageBoxRecord& b : z.boxes())
            texts.push_back(b.caption + "|" + b.text);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], "Error|The device log " + log +
                                " is a FIFO, not a regular file. It is left as it is and nothing is written to it.");
        EXPECT_NE(texts[1].find("was damaged"), std::string::npos) << texts[1];
        Quit(z);
        EXPECT_NE(z.stderrText().find("was damaged"), std::string::npos) << "still said at the end";
    }
    struct stat st {};
    ASSERT_EQ(::lstat(log.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A registry editor saves UTF-16LE with a byte order mark and CR LF.
TEST(DeviceEdges, AHiveInARegistryEditorsFormKeepsEverySetting)
{
    StartedDevice device;
    std::string text = WithLine(readFile(HivePath(device)), "\"Volume\"=\"1\"", "\"Volume\"=\"0\"");
    std::u16string wide = u"\uFEFF";
    for (char c : text) {
        if (c == '\n')
            wide += u'\r';
        wide += char16_t(static_cast<unsigned char>(c));
    }
    writeFile(HivePath(device), utf16le(wide));
    Zeb z(device.options());
    EXPECT_TRUE(z.boxes().empty());
    std::vector<std::string> headers = z.list().headers();
    EXPECT_EQ(std::count(headers.begin(), headers.end(), "Volume"), 0);
    EXPECT_EQ(std::count(headers.begin(), headers.end(), "Last $"), 1) << "the settings were lost";
    Quit(z);
    EXPECT_FALSE(fileExists(HivePath(device) + ".damaged"));
}

std::string Script(const TempDir& dir, const std::string& name, const std::string& body)
{
    std::string path = dir.path() + "/" + name;
    writeFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
}

std::vector<std::string> Events(Zeb& z, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& e : z.events())
        if (e.rfind("launch|", 0) == 0 || e.rfind("terminal|", 0) == 0)
            out.push_back(e.rfind(prefix, 0) == 0 ? e : e.substr(0, e.find('|')));
    return out;
}

// Without a display every browser runs in the terminal: each of the list
// is tried in turn, the terminal is given up only for the one that
// starts, and the program waits until it has ended.
TEST(DeviceEdges, BrowsersAreTriedInTurnAndATerminalOneIsWaitedFor)
{
    TempDir bin;
    std::string record = bin.path() + "/opened";
    std::string browser = Script(bin, "browser", "sleep 0.2\necho \"$2 $1\" > " + record + "\n");
    Options o;
    o.env = {"BROWSER=/nonexistent/w3m:" + browser + " %s --now"};
    Zeb z(o);
    z.command(40060);  // Market Summary
    EXPECT_EQ(readFile(record), "--now http://portal.zeb.test/raw?dp=quote&act=3\n") << "not waited for";
    EXPECT_EQ(Events(z, "launch|"),
              (std::vector<std::string>{"launch|iexplore.exe http://portal.zeb.test/raw?dp=quote&act=3", "terminal",
                                        "terminal"}));
    EXPECT_EQ(z.events().back(), "terminal|resume");
    Quit(z);
}

TEST(DeviceEdges, ABrowserThatCannotStartIsSaidInTheNavigationBarOnly)
{
    Options o;
    o.env = {"BROWSER=/nonexistent/one:/nonexistent/two %s"};
    Zeb z(o);
    std::string before = z.screen();
    z.command(40057);  // Symbol Lookup
    std::string after = z.screen();
    auto firstLine = [](const std::string& s) { return s.substr(0, s.find('\n')); };
    auto rest = [](const std::string& s) { return s.substr(s.find('\n')); };
    EXPECT_NE(firstLine(after).find("No browser started: set BROWSER"), std::string::npos) << after;
    EXPECT_EQ(rest(after), rest(before)) << "only the navigation bar says it";
    EXPECT_TRUE(z.boxes().empty());
    EXPECT_EQ(Events(z, "launch|").size(), 1u) << "the terminal was given up for a browser that is not there";
    std::string log = readFile(z.deviceDir() + "/Windows/zeb.log");
    EXPECT_NE(log.find("cannot start /nonexistent/one"), std::string::npos) << log;
    EXPECT_NE(log.find("cannot start /nonexistent/two"), std::string::npos) << log;
    Quit(z);
}

}  // namespace
