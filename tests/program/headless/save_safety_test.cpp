// The real program when saving goes wrong: a full disk or a failing device
// at each call of a save (of the quote file, the portfolio file and the
// hive), a refresh whose save fails, data files that could not be loaded,
// an instance lock that cannot be used, and a device whose files lead out
// of it through links. The faults come from a library preloaded into zeb
// that makes the device's own system calls fail.
#include "support/driver.h"
#include "support/fixtures.h"
#include "support/quoted_process.h"

#include "core.h"
#include "services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace zebtest;
namespace fs = std::filesystem;

namespace {

// The faults of one run of zeb, through the preloaded library's control
// file.
class Faults {
public:
    std::vector<std::string> env() const
    {
        // The library comes before the sanitizer's runtime, which then must
        // not insist on being first.
        const char* asan = std::getenv("ASAN_OPTIONS");
        return {"LD_PRELOAD=" ZEB_TEST_FAULT_SHIM, "ZEB_FAULTS=" + control_,
                std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
    }
    void set(int id, const std::string& call, const std::string& error, bool always, const std::string& target)
    {
        writeFile(control_, std::to_string(id) + " " + call + " " + error + " " + (always ? "always" : "once") + " " +
                                target + "\n");
    }
    void clear(int id) { writeFile(control_, std::to_string(id) + " none\n"); }
    // How often the fault of id has made a call fail.
    int fired(int id) const
    {
        std::ifstream log(control_ + ".log");
        int n = 0;
        for (std::string line; std::getline(log, line);)
            n += line.rfind(std::to_string(id) + " ", 0) == 0;
        return n;
    }

private:
    TempDir dir_;
    std::string control_ = dir_.path() + "/faults";
};

Options WithFaults(Options o, const Faults& faults)
{
    for (const std::string& e : faults.env())
        o.env.push_back(e);
    return o;
}

// The message boxes shown since the last call, as "caption|text".
class Boxes {
public:
    std::vector<std::string> since(Zeb& z)
    {
        std::vector<MessageBoxRecord> all = z.boxes();
        std::vector<std::string> out;
        for (size_t i = seen_; i < all.size(); i++)
            out.push_back(all[i].caption + "|" + all[i].text);
        seen_ = all.size();
        return out;
    }

private:
    size_t seen_ = 0;
};

// The symbols of a data file's records, the symbol being the field'th.
std::vector<std::string> Symbols(const std::string& bytes, size_t field)
{
    std::string text = fromUtf16le(bytes);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::vector<std::string> out;
    size_t start = 0, hash;
    while ((hash = text.find('#', start)) != std::string::npos) {
        std::string record = text.substr(start, hash - start);
        std::vector<std::string> fields;
        size_t s = 0, comma;
        while ((comma = record.find(',', s)) != std::string::npos) {
            fields.push_back(record.substr(s, comma - s));
            s = comma + 1;
        }
        fields.push_back(record.substr(s));
        if (field < fields.size())
            out.push_back(fields[field]);
        start = hash + 1;
    }
    return out;
}

bool Holds(const std::vector<std::string>& symbols, const std::string& symbol)
{
    return std::find(symbols.begin(), symbols.end(), symbol) != symbols.end();
}

const char* const kCalls[] = {"open", "write", "fsync", "close", "rename", "dirsync"};
const struct {
    const char* name;
    const char* reason;  // as the user reads it
} kErrors[] = {
    {"ENOSPC", "There is no space left on the device."},
    {"EIO", "The device reported an input/output error."},
};

// What differs between the files in the table below: how the program is
// made to save the file (with a value that shows in it), where the file
// lies and what the user is told when the save fails.
struct SavedFile {
    std::string target;  // the file's name
    std::string path;
    bool newValueEachSave;  // false: a later save writes what the failed one kept
    std::function<void(Zeb&, const std::string& value)> save;
    std::function<bool(const std::string& bytes, const std::string& value)> holds;
    std::function<std::vector<std::string>(const char* reason, bool always)> told;
};

// Each call of a save failing with each error, once and always: the old
// file stays byte for byte, the user is told, and the next save after the
// fault writes the file, with what the failed save kept in memory.
void CheckFaultTable(Zeb& z, Faults& faults, const SavedFile& f)
{
    Boxes boxes;
    boxes.since(z);
    int id = 0;
    for (const char* call : kCalls)
        for (const auto& error : kErrors)
            for (bool always : {false, true}) {
                ++id;
                SCOPED_TRACE(f.target + ": " + call + " " + error.name + (always ? " always" : " once"));
                std::string v = "a" + std::to_string(id);
                std::string before = readFile(f.path);
                faults.set(id, call, error.name, always, f.target);
                f.save(z, v);
                EXPECT_EQ(boxes.since(z), f.told(error.reason, always));
                EXPECT_EQ(readFile(f.path), before) << "the old file is not kept";
                if (always) {
                    f.save(z, f.newValueEachSave ? "b" + std::to_string(id) : v);
                    EXPECT_EQ(boxes.since(z), f.told(error.reason, always)) << "a second save under the fault";
                    EXPECT_EQ(readFile(f.path), before);
                    EXPECT_GE(faults.fired(id), 2);
                    faults.clear(id);
                } else {
                    EXPECT_EQ(faults.fired(id), 1);
                }
                std::string next = f.newValueEachSave ? "c" + std::to_string(id) : v;
                f.save(z, next);
                EXPECT_EQ(boxes.since(z), std::vector<std::string>{}) << "the save after the fault";
                std::string after = readFile(f.path);
                EXPECT_TRUE(f.holds(after, v)) << "what the failed save kept is not written";
                EXPECT_TRUE(f.holds(after, next));
            }
}

// Insert of a new symbol: both data files are saved.
void InsertStock(Zeb& z, const std::string& symbol)
{
    z.command(40047);
    z.type(symbol);
    z.key("Enter");
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(SaveFaults, QuoteFile)
{
    StartedDevice device;
    Faults faults;
    Zeb z(WithFaults(device.options(), faults));
    CheckFaultTable(z, faults,
                    {"ZebData.ZEB", device.path(kQuoteFile), true, InsertStock,
                     [](const std::string& bytes, const std::string& v) { return Holds(Symbols(bytes, 0), Upper(v)); },
                     [](const char* reason, bool) {
                         return std::vector<std::string>{std::string("Error|Could not save the quote file: ") + reason};
                     }});
    Quit(z);
}

TEST(SaveFaults, PortfolioFile)
{
    StartedDevice device;
    Faults faults;
    Zeb z(WithFaults(device.options(), faults));
    CheckFaultTable(z, faults,
                    {"ZebPort.ZEB", device.path(kPortfolioFile), true, InsertStock,
                     [](const std::string& bytes, const std::string& v) { return Holds(Symbols(bytes, 1), Upper(v)); },
                     [](const char* reason, bool) {
                         return std::vector<std::string>{std::string("Error|Could not save the portfolio file: ") +
                                                         reason};
                     }});
    Quit(z);
}

// A file system that cannot exchange two names: the old file is kept as a
// second link instead, and saves still replace it whole.
TEST(SaveFaults, WithoutExchangeTheOldFileIsKeptAsALink)
{
    StartedDevice device;
    Faults faults;
    Zeb z(WithFaults(device.options(), faults));
    Boxes boxes;
    boxes.since(z);
    faults.set(1, "exchange", "EINVAL", true, "ZebData.ZEB");
    for (const char* symbol : {"one", "two"})
        InsertStock(z, symbol);
    EXPECT_EQ(boxes.since(z), std::vector<std::string>{});
    EXPECT_GE(faults.fired(1), 2);
    std::vector<std::string> symbols = Symbols(readFile(device.path(kQuoteFile)), 0);
    EXPECT_TRUE(Holds(symbols, "ONE") && Holds(symbols, "TWO"));
    for (auto& e : fs::directory_iterator(device.path("/ZebData")))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
    Quit(z);
}

// The hive through the proxy dialog, which writes the server, the port and
// the switch as three values and tells of each write that failed; the
// device undoes a value it could not save and tells why.
TEST(SaveFaults, Hive)
{
    StartedDevice device;
    Faults faults;
    Zeb z(WithFaults(device.options(), faults));
    auto apply = [](Zeb& z, const std::string& server) {
        z.command(40052);
        z.key("Tab End BSpace BSpace BSpace BSpace BSpace");
        z.type(server);
        z.key("Enter");
    };
    // The port and the switch are there already, so only the server changes.
    apply(z, "a0");
    CheckFaultTable(z, faults,
                    {"registry", z.path("/Windows/registry"), false, apply,
                     [](const std::string& bytes, const std::string& v) {
                         return bytes.find("\"Proxy\"=\"" + v + "\"") != std::string::npos;
                     },
                     [](const char*, bool) {
                         // The port and the switch are unchanged: the hive is
                         // saved for the server alone.
                         return std::vector<std::string>{"Information|Proxy server registry update failed"};
                     }});
    Quit(z);
    std::string said = z.stderrText();
    EXPECT_NE(said.find("The settings could not be saved"), std::string::npos) << said;
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    EXPECT_NE(said.find("Input/output error"), std::string::npos) << said;
}

// A first start writes its settings (the column defaults, the proxy) to
// the hive as one save, once it is first idle. When that save fails, the
// old hive stays as it was and the user is told, though no call of the
// program failed; the settings stay in use and go with the next save.
TEST(SaveFaults, TheStartsOneSaveOfTheHive)
{
    TempDir dir;
    const std::string hivePath = dir.path() + "/Windows/registry";
    const std::string hive =
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"kept\"=\"1\"\n\n";
    writeFile(hivePath, hive);
    Faults faults;
    faults.set(1, "rename", "ENOSPC", true, "registry");
    Options o;
    o.deviceDir = dir.path();
    Zeb z(WithFaults(o, faults));
    EXPECT_EQ(faults.fired(1), 1) << "the start saved the hive more than once";
    EXPECT_EQ(readFile(hivePath), hive);
    std::vector<std::string> told = Boxes().since(z);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("Error|The settings could not be saved; they stay in use and are saved with the next "
                            "change: ",
                            0),
              0u)
        << told[0];
    EXPECT_NE(told[0].find("No space left on device"), std::string::npos) << told[0];
    EXPECT_EQ(z.list().columnIndex("Last $") >= 0, true) << "the column defaults are not in use";

    faults.clear(1);
    z.command(40052);
    z.key("Tab End BSpace BSpace BSpace BSpace BSpace");
    z.type("a0");
    z.key("Enter");
    std::string after = readFile(hivePath);
    for (const char* line : {"\"kept\"=\"1\"", "\"LastPrice\"=\"1\"", "\"Proxy\"=\"a0\""})
        EXPECT_NE(after.find(line), std::string::npos) << line << " is not in the next save\n" << after;
    Quit(z);
}

size_t LoggedRefreshes(Zeb& z)
{
    z.command(40025);
    size_t rows = z.list(1042).rows.size();
    z.key("Esc");
    return rows;
}

// A refresh whose save fails says which file and why, keeps the new quotes
// on screen and in memory, and is not logged; the next refresh saves them.
TEST(RefreshSave, AFailedSaveIsToldAndNotLogged)
{
    QuotedProcess quoted;
    ASSERT_TRUE(quoted.start({"--port", "0"}));
    const struct {
        const char* name;
        int view;
        const char* target;
        const char* devicePath;
        const char* told;
    } cases[] = {
        {"quote view", 40028, "ZebData.ZEB", kQuoteFile,
         "Error|Could not save the quote file: The device reported an input/output error."},
        {"portfolio view, its quotes", 40029, "ZebData.ZEB", kQuoteFile,
         "Error|Could not save the quote file: The device reported an input/output error."},
        {"portfolio view, its lots", 40029, "ZebPort.ZEB", kPortfolioFile,
         "Error|Could not save the portfolio file: The device reported an input/output error."},
        {"account summary", 40045, "ZebPort.ZEB", kPortfolioFile,
         "Error|Could not save the portfolio file: The device reported an input/output error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartedDevice device;
        writeFile(device.path(kQuoteFile), utf16le(u"\uFEFF" + Quote(u"MSFT", u"U")));
        writeFile(device.path(kPortfolioFile), utf16le(u"\uFEFFA,MSFT,U,*,*,10,20,0,12/1/06#"));
        Faults faults;
        Options o = WithFaults(device.options(), faults);
        o.quoteServer = "127.0.0.1:" + std::to_string(quoted.port());
        Zeb z(o);
        z.command(c.view);
        Boxes boxes;
        boxes.since(z);
        std::string before = readFile(device.path(c.devicePath));
        faults.set(1, "dirsync", "EIO", false, c.target);
        z.command(40005);
        EXPECT_EQ(boxes.since(z), std::vector<std::string>{c.told});
        EXPECT_EQ(readFile(device.path(c.devicePath)), before) << "the old file is kept";
        EXPECT_EQ(LoggedRefreshes(z), 0u) << "a refresh whose save failed is logged";

        z.command(40005);
        EXPECT_EQ(boxes.since(z), std::vector<std::string>{});
        EXPECT_EQ(LoggedRefreshes(z), 1u);
        EXPECT_NE(readFile(device.path(c.devicePath)), before) << "the next refresh saves";
        Quit(z);
    }
}

// A data file that is there but could not be loaded at start-up is left
// as it is for the whole run: every save of it, a refresh's included, shows
// the open failure instead of replacing the user's file with an empty one.
TEST(UnloadedFiles, AreNeverOverwritten)
{
    QuotedProcess quoted;
    ASSERT_TRUE(quoted.start({"--port", "0"}));
    // Held by another program, not to be read, or something that is no
    // file in its place (which the device names once and never waits on).
    enum Shape { Held, Unreadable, Fifo, Folder };
    const struct {
        const char* name;
        const char* devicePath;
        Shape shape;
        int view;  // where a refresh writes it
        std::vector<std::string> atStart;
        std::string onSave;
    } cases[] = {
        {"quote file held by another program",
         kQuoteFile,
         Held,
         40028,
         {"Error|Could not open the quote file", "Error|Could not find file size"},
         "Error|Could not open the quote file"},
        {"portfolio file held by another program",
         kPortfolioFile,
         Held,
         40029,
         {"Error|Could not open the portfolio file", "Error|Could not open the Portfolio file"},
         "Error|Could not open the portfolio file"},
        {"quote file that may not be read",
         kQuoteFile,
         Unreadable,
         40028,
         {"Error|Could not open the quote file", "Error|Could not find file size"},
         "Error|Could not open the quote file"},
        {"a FIFO in place of the quote file",
         kQuoteFile,
         Fifo,
         40028,
         {"Error|Could not open the quote file", "Error|Could not find file size"},
         "Error|Could not open the quote file"},
        {"a FIFO in place of the portfolio file",
         kPortfolioFile,
         Fifo,
         40029,
         {"Error|Could not open the portfolio file", "Error|Could not open the Portfolio file"},
         "Error|Could not open the portfolio file"},
        {"a folder in place of the portfolio file",
         kPortfolioFile,
         Folder,
         40029,
         {"Error|Could not open the portfolio file", "Error|Could not open the Portfolio file"},
         "Error|Could not open the portfolio file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.shape == Unreadable && ::geteuid() == 0) {
            std::printf("skipped \"%s\": the superuser may read any file\n", c.name);
            continue;
        }
        StartedDevice device;
        writeFile(device.path(kQuoteFile), utf16le(u"\uFEFF" + Quote(u"MSFT", u"U") + Quote(u"IBM", u"U")));
        writeFile(device.path(kPortfolioFile), utf16le(u"\uFEFFA,MSFT,U,*,*,10,20,0,12/1/06#"));
        const std::string path = device.path(c.devicePath);
        std::vector<std::string> atStart = c.atStart;
        if (c.shape == Fifo || c.shape == Folder) {
            fs::remove(path);
            ASSERT_EQ(c.shape == Fifo ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0700), 0);
            atStart.push_back("Error|The file " + path + " is " + (c.shape == Fifo ? "a FIFO" : "a folder") +
                              ", not a regular file. It is left as it is: it is neither read nor written.");
        }
        // What is there: the bytes of a file, or what else it is.
        auto there = [&] {
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                return std::string("gone");
            return S_ISFIFO(st.st_mode) ? std::string("a FIFO")
                   : S_ISDIR(st.st_mode) ? std::string("a folder")
                                         : readFile(path);
        };
        const std::string before = there();

        dev::config().deviceDir = device.dir.path();
        std::u16string devicePath = dev::fromUtf8(c.devicePath);
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.shape == Held) {
            holder = CreateFileW(devicePath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        } else if (c.shape == Unreadable) {
            ::chmod(path.c_str(), 0);
        }
        Options o = device.options();
        o.quoteServer = "127.0.0.1:" + std::to_string(quoted.port());
        Zeb z(o);
        Boxes boxes;
        EXPECT_EQ(boxes.since(z), atStart);
        // Free again: the program must still not write it.
        if (c.shape == Held)
            CloseHandle(holder);
        else if (c.shape == Unreadable)
            ::chmod(path.c_str(), 0644);

        InsertStock(z, "new");
        EXPECT_EQ(boxes.since(z), std::vector<std::string>{c.onSave});
        EXPECT_EQ(there(), before);
        z.command(c.view);
        z.command(40005);
        EXPECT_EQ(boxes.since(z), std::vector<std::string>{"Error|Could not open file"});
        EXPECT_EQ(there(), before);
        EXPECT_EQ(LoggedRefreshes(z), 0u);
        Quit(z);
        EXPECT_EQ(there(), before);
    }
}

// What a directory outside the device holds, names and bytes.
std::string Listing(const std::string& dir)
{
    std::string out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        out += e.path().string() + (e.is_regular_file() ? "=" + readFile(e.path().string()) : "") + "\n";
    return out;
}

// A start whose instance lock cannot be used ends at once, with the lock
// and the reason, and touches no file.
TEST(InstanceLock, AStartWithAnUnusableLockEnds)
{
    TempDir outside;
    const struct {
        const char* name;
        std::function<void(const std::string& windows)> plant;
        const char* reason;
    } cases[] = {
        {"a directory in place of the lock", [](const std::string& w) { fs::create_directories(w + "/zeb.lock"); },
         "Is a directory"},
        {"a FIFO in place of the lock", [](const std::string& w) { ::mkfifo((w + "/zeb.lock").c_str(), 0600); },
         "it is not a plain file"},
        {"the lock linked outside",
         [&](const std::string& w) { fs::create_symlink(outside.path() + "/lock", w + "/zeb.lock"); }, "symbolic link"},
        {"the Windows folder linked outside",
         [&](const std::string& w) {
             fs::remove_all(w);
             fs::create_directory_symlink(outside.path(), w);
         },
         "symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartedDevice device;
        std::string quotes = readFile(device.path(kQuoteFile));
        fs::remove(device.dir.path() + "/Windows/zeb.lock");
        c.plant(device.dir.path() + "/Windows");
        std::string seen = Listing(outside.path());
        Zeb z(device.options());
        EXPECT_EQ(z.exitCode(), 1);
        std::string said = z.stderrText();
        EXPECT_NE(said.find("cannot use the instance lock " + device.dir.path() + "/Windows/zeb.lock"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_EQ(readFile(device.path(kQuoteFile)), quotes);
        EXPECT_EQ(Listing(outside.path()), seen) << "a file outside the device was touched";
    }
}

// A data folder linked out of the device: the program runs, but every
// load and save of its files is refused, and nothing outside changes.
TEST(Links, ADataFolderLinkedOutOfTheDeviceIsNeverWritten)
{
    TempDir outside;
    writeFile(outside.path() + "/ZebData.ZEB", utf16le(u"\uFEFF" + Quote(u"MSFT", u"U")));
    writeFile(outside.path() + "/ZebPort.ZEB", "");
    StartedDevice device;
    fs::remove_all(device.path("/ZebData"));
    fs::create_directory_symlink(outside.path(), device.path("/ZebData"));
    std::string seen = Listing(outside.path());
    Zeb z(device.options());
    Boxes boxes;
    EXPECT_EQ(boxes.since(z),
              (std::vector<std::string>{"Error|Could not open the quote file", "Error|Could not find file size",
                                        "Error|Could not open the portfolio file",
                                        "Error|Could not open the Portfolio file"}));
    InsertStock(z, "new");
    EXPECT_EQ(boxes.since(z), (std::vector<std::string>{"Error|Could not open the quote file",
                                                        "Error|Could not open the portfolio file"}));
    Quit(z);
    EXPECT_EQ(Listing(outside.path()), seen) << "a file outside the device was touched";
    EXPECT_NE(z.stderrText().find("refused"), std::string::npos) << z.stderrText();
}

}  // namespace
